// The program's own call stack, for the error log and the error dialog.
//
// Each procedure that should appear in an error report keeps a ProcFrame for
// as long as it runs: its module (source file), name, current line and the
// values of its parameters. The frames form a stack; CallStack() lists the
// active ones from the innermost outwards.
//
//   bool NET_USE(const std::string& file, int tries, int seconds, bool shared) {
//     DBS_PROC("NET_USE", file, tries, seconds, shared);
//     ...
//     DBS_LINE();  // before a step worth locating
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/value.h"

namespace dbs {

struct ProcInfo {
  std::string module;
  std::string procedure;
  int line = 0;
  std::vector<Value> params;
};

// Parameter values as the report shows them.
inline Value ProcArg(const Value& v) { return v; }
inline Value ProcArg(const std::string& s) { return Value::Char(s); }
inline Value ProcArg(const char* s) { return Value::Char(s ? s : ""); }
inline Value ProcArg(bool b) { return Value::Logical(b); }
inline Value ProcArg(int n) { return Value::Integer(n); }
inline Value ProcArg(long n) { return Value::Integer(n); }
inline Value ProcArg(long long n) { return Value::Integer(n); }
inline Value ProcArg(unsigned n) { return Value::Integer(n); }
inline Value ProcArg(unsigned long n) { return Value::Integer(static_cast<int64_t>(n)); }
inline Value ProcArg(double d) { return Value::Number(d); }

class ProcFrame {
 public:
  ProcFrame(std::string_view source_file, int line, std::string procedure, std::vector<Value> params = {});
  template <class... A>
  ProcFrame(std::string_view source_file, int line, std::string procedure, const A&... params)
      : ProcFrame(source_file, line, std::move(procedure), std::vector<Value>{ProcArg(params)...}) {}
  ~ProcFrame();
  ProcFrame(const ProcFrame&) = delete;
  ProcFrame& operator=(const ProcFrame&) = delete;

  void SetLine(int line);

 private:
  size_t index_;
};

// Active frames, innermost first.
std::vector<ProcInfo> CallStack();
// The module name of a source file: its last path component.
std::string ModuleName(std::string_view source_file);

#define DBS_PROC(...) ::dbs::ProcFrame dbs_proc_frame_(__FILE__, __LINE__, __VA_ARGS__)
#define DBS_LINE() dbs_proc_frame_.SetLine(__LINE__)

}  // namespace dbs
