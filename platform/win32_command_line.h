// Builds a Windows command line whose arguments the started program's C
// runtime (CommandLineToArgvW rules) splits back into exactly `args`.
// Plain text work on 8-bit strings (the characters that matter are ASCII,
// so UTF-8 passes through), usable by the program and the tests alike.
#pragma once

#include <string>
#include <vector>

namespace dbs::platform {

inline std::string QuoteArgument(const std::string& a) {
  if (!a.empty() && a.find_first_of(" \t\n\v\"") == std::string::npos) return a;
  std::string q = "\"";
  size_t backslashes = 0;
  for (char c : a) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count double only in front of a quote.
    q.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    q += c;
  }
  q.append(backslashes * 2, '\\');
  q += '"';
  return q;
}

inline std::string WindowsCommandLine(const std::string& exe, const std::vector<std::string>& args) {
  std::string cmd = QuoteArgument(exe);
  for (const std::string& a : args) cmd += " " + QuoteArgument(a);
  return cmd;
}

}  // namespace dbs::platform
