// Error records and the one program-wide error handler.
//
// A failing step inside the engine fills an ErrorRecord and calls Raise().
// The installed handler answers: retry (the step is repeated), default (the
// step fails quietly with its default result) or a substitute value. An
// answer the record does not allow ends the program through the termination
// hook. Nothing is thrown across layers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/core/value.h"

namespace dbs {

// Generic codes with their descriptions.
namespace gen {
inline constexpr int kArgument = 1;
inline constexpr int kZeroDiv = 5;
inline constexpr int kNoVar = 14;
inline constexpr int kNoAlias = 15;
inline constexpr int kDupAlias = 18;
inline constexpr int kBadAlias = 17;
inline constexpr int kCreate = 20;
inline constexpr int kOpen = 21;
inline constexpr int kRead = 23;
inline constexpr int kWrite = 24;
inline constexpr int kUnsupported = 30;
inline constexpr int kCorruption = 32;
inline constexpr int kDataType = 33;
inline constexpr int kDataWidth = 34;
inline constexpr int kNoTable = 35;
inline constexpr int kShared = 37;
inline constexpr int kUnlocked = 38;
inline constexpr int kReadOnly = 39;
inline constexpr int kAppendLock = 40;
inline constexpr int kLock = 41;
}  // namespace gen

// Description text of a generic code ("Open error", ...).
const char* GenericDescription(int gen_code);

enum class Severity { kWarning = 1, kError = 2, kCatastrophic = 3 };

struct ErrorRecord {
  int gen_code = 0;
  int sub_code = 0;
  int os_code = 0;
  int severity = static_cast<int>(Severity::kError);
  std::string subsystem;    // driver name, "DBCMD", "BASE", ...
  std::string description;  // filled from the generic code when empty
  std::string file_name;
  std::string operation;
  std::vector<Value> args;
  bool can_retry = false;
  bool can_default = false;
  bool can_substitute = false;
  int tries = 0;  // how often this record was answered with retry so far
};

struct ErrorAnswer {
  enum class Kind { kRetry, kDefault, kSubstitute };
  Kind kind = Kind::kDefault;
  Value value;  // for kSubstitute
  static ErrorAnswer Retry() { return {Kind::kRetry, {}}; }
  static ErrorAnswer Default() { return {Kind::kDefault, {}}; }
  static ErrorAnswer Substitute(Value v) { return {Kind::kSubstitute, std::move(v)}; }
};

class ErrorHandler {
 public:
  virtual ~ErrorHandler() = default;
  virtual ErrorAnswer Handle(const ErrorRecord& e) = 0;
};

// Installs the program-wide handler; returns the previous one. nullptr
// restores the built-in default handler, which lets every failure fail
// quietly where the record allows it and ends the program otherwise.
ErrorHandler* SetErrorHandler(ErrorHandler* h);
ErrorHandler* GetErrorHandler();

// Hands `e` to the handler. Returns true when the caller must retry the
// failed step. An answer the record does not allow ends the program (exit
// code 1). `substitute` receives a substituted value when one was given.
bool Raise(ErrorRecord& e, Value* substitute = nullptr);

// The one-line text of an error: "(DOS Error 32) DBFCDX/1001  Open error: X.DBF",
// "Error DBCMD/2001  Workarea not in use: DBSKIP", ...
std::string FormatErrorMessage(const ErrorRecord& e);

// Convenience: raise and loop while the answer is retry and `step` fails.
// `step` returns true on success.
bool RetryWhile(ErrorRecord e, const std::function<bool()>& step);

}  // namespace dbs
