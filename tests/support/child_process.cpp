// What both systems share: the registry of child mains, the command line a
// re-executed child is started with, and the result texts.
#include "tests/support/child_process.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string_view>

#include "tests/support/child_registry.h"

namespace dbs::test {
namespace {

// A function-local static, so registrations made from other files' static initializers find the
// map already built, whatever order those initializers run in.
std::map<std::string, ChildMain>& ByName() {
  static std::map<std::string, ChildMain> m;
  return m;
}

constexpr std::string_view kChildFlag = "--dbs-child=";
constexpr std::string_view kChannelFlag = "--dbs-channel=";

}  // namespace

std::string ChildResult::Describe() const {
  if (exited) return "exit code " + std::to_string(exit_code);
  if (signal) return "killed by signal " + std::to_string(signal);
  return "not ended";
}

bool RegisterChildMain(const char* name, ChildMain fn) {
  // emplace keeps an existing entry and reports false, so a second child main with the same name
  // aborts at start-up instead of replacing the first.
  if (!ByName().emplace(name, fn).second) {
    std::fprintf(stderr, "two child mains named %s\n", name);
    std::abort();
  }
  return true;
}

// Linear search by function pointer; a function never registered aborts, because a re-executed
// child could only find it by name.
std::string ChildMainName(ChildMain fn) {
  for (const auto& [name, f] : ByName())
    if (f == fn) return name;
  std::fprintf(stderr, "child main not registered with DBS_CHILD_MAIN\n");
  std::abort();
}

std::vector<std::string> ChildCommandArguments(ChildMain fn, const ChildArgs& args, intptr_t read_end,
                                               intptr_t write_end) {
  // The two flags always come first, e.g. "--dbs-child=HoldTable" and "--dbs-channel=5,8" for ends
  // 5 and 8. RunChildFromCommandLine reads them at exactly argv[1] and argv[2], and the test's
  // arguments follow.
  std::vector<std::string> cmd{std::string(kChildFlag) + ChildMainName(fn),
                               std::string(kChannelFlag) + std::to_string(read_end) + "," + std::to_string(write_end)};
  cmd.insert(cmd.end(), args.begin(), args.end());
  return cmd;
}

int RunChildMain(ChildMain fn, const ChildArgs& args, ChildChannel& ch) {
  int code = 125;
  try {
    code = fn(args, ch);
  } catch (...) {
    code = 125;
  }
  // Flushes every C stream so the child's output is written even when the caller leaves through
  // _exit, which does not flush.
  std::fflush(nullptr);
  return code;
}

bool RunChildFromCommandLine(int argc, char** argv, int* code) {
  // Needs the program name plus both flags; any other command line is an ordinary test run.
  if (argc < 3) return false;
  std::string_view child = argv[1], channel = argv[2];
  if (child.substr(0, kChildFlag.size()) != kChildFlag || channel.substr(0, kChannelFlag.size()) != kChannelFlag)
    return false;
  auto it = ByName().find(std::string(child.substr(kChildFlag.size())));
  if (it == ByName().end()) {
    std::fprintf(stderr, "no child main %s\n", argv[1]);
    *code = 126;
    return true;
  }
  std::string ends(channel.substr(kChannelFlag.size()));
  size_t comma = ends.find(',');
  // The channel text is "READ,WRITE"; strtoll stops at the comma for the read end, and the write
  // end is parsed from just after it.
  intptr_t read_end = static_cast<intptr_t>(std::strtoll(ends.c_str(), nullptr, 10));
  intptr_t write_end = static_cast<intptr_t>(std::strtoll(ends.c_str() + comma + 1, nullptr, 10));
  ChildChannel ch(read_end, write_end);
  *code = RunChildMain(it->second, ChildArgs(argv + 3, argv + argc), ch);
  return true;
}

ChildResult RunInChild(ChildMain fn, ChildArgs args) {
  // Wait() reaps the child first, so the destructor does not kill it.
  ChildProcess child(fn, std::move(args));
  return child.Wait();
}

}  // namespace dbs::test
