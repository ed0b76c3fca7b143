// Facts about the running program, and the one way it ends.
#pragma once

#include <functional>
#include <string>

namespace dbs::platform {

// Full path of the program file (from /proc/self/exe).
std::string ProgramPath();
// Directory of the program file: the data directory of the desktop program.
std::string ProgramDirectory();
// The user name shown in "file in use" prompts: $USER, else the login name,
// else the password entry of the real user id.
std::string UserName();

// Ending the program goes through this hook so that tests can intercept it.
// The default hook flushes standard streams and calls std::exit(code).
using TerminateHook = std::function<void(int code)>;
TerminateHook SetTerminateHook(TerminateHook hook);
[[noreturn]] void TerminateProgram(int code);

}  // namespace dbs::platform
