/*
 * Maps generic codes to descriptions, keeps the one installed handler with a built-in fallback,
 * and turns the handler's answer into the caller's next step. Raise checks each answer against the
 * record's can_ flags before acting on it, so no handler can force an answer the failing site does
 * not allow.
 */
#include "engine/core/error.h"

#include <cstdio>

#include "platform/process.h"

namespace dbs {

const char* GenericDescription(int gen_code) {
  switch (gen_code) {
    case gen::kArgument: return "Argument error";
    case gen::kZeroDiv: return "Zero divisor";
    case gen::kNoVar: return "Variable does not exist";
    case gen::kNoAlias: return "Alias does not exist";
    case gen::kBadAlias: return "Illegal characters in alias";
    case gen::kDupAlias: return "Alias already in use";
    case gen::kCreate: return "Create error";
    case gen::kOpen: return "Open error";
    case gen::kRead: return "Read error";
    case gen::kWrite: return "Write error";
    case gen::kUnsupported: return "Operation not supported";
    case gen::kCorruption: return "Corruption detected";
    case gen::kDataType: return "Data type error";
    case gen::kDataWidth: return "Data width error";
    case gen::kNoTable: return "Workarea not in use";
    case gen::kShared: return "Exclusive required";
    case gen::kUnlocked: return "Lock required";
    case gen::kReadOnly: return "Write not allowed";
    case gen::kAppendLock: return "Append lock failed";
    case gen::kLock: return "Lock Failure";
    default: return "";
  }
}

namespace {

// Lets every failure fail where the record allows it; anything else ends the
// program, since nobody is there to answer.
class DefaultHandler final : public ErrorHandler {
 public:
  ErrorAnswer Handle(const ErrorRecord& e) override {
    if (e.can_default) return ErrorAnswer::Default();
    // The file name, when present, is preferred over the operation as the subject of the message.
    std::fprintf(stderr, "Error %s/%d  %s: %s\n", e.subsystem.c_str(), e.sub_code, e.description.c_str(),
                 e.file_name.empty() ? e.operation.c_str() : e.file_name.c_str());
    platform::TerminateProgram(1);
  }
};

DefaultHandler g_default_handler;
// Null means no handler is installed; GetErrorHandler then hands out the built-in one.
ErrorHandler* g_handler = nullptr;

}  // namespace

// Stores the pointer without owning it, so the handler must outlive its installation; the returned
// value is null while the built-in handler is active.
ErrorHandler* SetErrorHandler(ErrorHandler* h) {
  ErrorHandler* prev = g_handler;
  g_handler = h;
  return prev;
}

ErrorHandler* GetErrorHandler() { return g_handler ? g_handler : &g_default_handler; }

bool Raise(ErrorRecord& e, Value* substitute) {
  // Written into the record itself, so the handler and the caller after it see the same
  // description.
  if (e.description.empty()) e.description = GenericDescription(e.gen_code);
  ErrorAnswer a = GetErrorHandler()->Handle(e);
  switch (a.kind) {
    case ErrorAnswer::Kind::kRetry:
      // Counted in `tries` before returning, so the handler sees how often this record was already
      // answered with retry.
      if (!e.can_retry) break;
      ++e.tries;
      return true;
    case ErrorAnswer::Kind::kDefault:
      if (!e.can_default) break;
      return false;
    case ErrorAnswer::Kind::kSubstitute:
      if (!e.can_substitute) break;
      // Without a `substitute` pointer the value is dropped, but the answer still counts as
      // allowed.
      if (substitute) *substitute = a.value;
      return false;
  }
  std::fprintf(stderr, "Internal error: an answer the error %s/%d does not allow\n", e.subsystem.c_str(),
               e.sub_code);
  platform::TerminateProgram(1);
}

std::string FormatErrorMessage(const ErrorRecord& e) {
  std::string m;
  if (e.os_code != 0)
    m = "(DOS Error " + std::to_string(e.os_code) + ") ";
  else
    m = e.severity > 1 ? "Error " : "Warning ";
  m += e.subsystem.empty() ? "???" : e.subsystem;
  m += "/" + std::to_string(e.sub_code);
  std::string desc = e.description.empty() ? GenericDescription(e.gen_code) : e.description;
  m += "  " + desc;
  if (!e.file_name.empty())
    m += ": " + e.file_name;
  else if (!e.operation.empty())
    m += ": " + e.operation;
  return m;
}

// Takes the record by value, so `tries` grows on the copy and the caller's record is untouched;
// the step always runs before any raise.
bool RetryWhile(ErrorRecord e, const std::function<bool()>& step) {
  for (;;) {
    if (step()) return true;
    if (!Raise(e)) return false;
  }
}

}  // namespace dbs
