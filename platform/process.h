// Facts about the running program, and the one way it ends.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace dbs::platform {

// Full path of the program file (/proc/self/exe; GetModuleFileNameW).
std::string ProgramPath();
// Directory of the program file: the data directory of the desktop program.
std::string ProgramDirectory();
// The user name shown in "file in use" prompts. On Windows the network user
// name (WNetGetUserA, in the ANSI code page like the table data), else the
// logon name; on Linux $USER, else the login name, else the password entry of
// the real user id.
std::string UserName();

// The program's command-line arguments (argv[0] first) in UTF-8, like every
// path inside the program. Windows hands main() its arguments in the ANSI
// code page; they are read again from the wide command line there.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Puts standard input, output and error into binary mode, so that a
// command-line tool reads and writes the same bytes on every system (the
// Windows C runtime would otherwise turn "\n" into CR LF and stop reading
// at a Ctrl-Z).
void UseBinaryStandardStreams();

// Starts the desktop's viewer for the text file `path` without waiting for
// it: Notepad on Windows, "xdg-open" (found on PATH) on Linux. False when it
// could not be started.
bool StartTextViewer(const std::string& path);

// Ending the program goes through this hook so that tests can intercept it.
// The default hook flushes standard streams and calls std::exit(code).
using TerminateHook = std::function<void(int code)>;
TerminateHook SetTerminateHook(TerminateHook hook);
[[noreturn]] void TerminateProgram(int code);

}  // namespace dbs::platform
