#include "errors/proc_frame.h"

namespace dbs {

namespace {
std::vector<ProcInfo>& Frames() {
  static std::vector<ProcInfo> frames;
  return frames;
}
}  // namespace

std::string ModuleName(std::string_view source_file) {
  size_t p = source_file.find_last_of("/\\");
  return std::string(p == std::string_view::npos ? source_file : source_file.substr(p + 1));
}

ProcFrame::ProcFrame(std::string_view source_file, int line, std::string procedure, std::vector<Value> params)
    : index_(Frames().size()) {
  Frames().push_back({ModuleName(source_file), std::move(procedure), line, std::move(params)});
}

ProcFrame::~ProcFrame() {
  // Frames end in reverse order of their start; cutting at this frame's
  // place also drops any frame above it.
  if (index_ < Frames().size()) Frames().resize(index_);
}

void ProcFrame::SetLine(int line) {
  if (index_ < Frames().size()) Frames()[index_].line = line;
}

std::vector<ProcInfo> CallStack() { return {Frames().rbegin(), Frames().rend()}; }

}  // namespace dbs
