#include "platform/isolated.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/isolated_channel.h"
#include "platform/process.h"

namespace dbs::platform {

namespace {

std::map<std::string, IsolatedWork>& Registry() {
  static std::map<std::string, IsolatedWork> works;
  return works;
}

}  // namespace

bool RegisterIsolatedWork(const char* name, IsolatedWork work) {
  Registry()[name] = work;
  return true;
}

namespace isolated {

IsolatedWork FindWork(const std::string& name) {
  auto it = Registry().find(name);
  return it == Registry().end() ? nullptr : it->second;
}

void RunInCopy(IsolatedWork work, const std::vector<std::string>& args, const std::function<void(const std::string&)>& send) {
  std::string out;
  // The copy ends here, whichever way the work ends: 'R' returned, 'T'
  // terminated; the text follows. _Exit: the copy runs no destructors or
  // exit handlers, which might touch files the work left half written.
  SetTerminateHook([&out, &send](int code) {
    std::fflush(nullptr);
    send("T" + out);
    std::_Exit(code);
  });
  int code = work(args, &out);
  std::fflush(nullptr);
  send("R" + out);
  std::_Exit(code);
}

void Settle(const std::string& got, bool exited, int code, IsolatedRun* run) {
  if (!exited || got.empty() || (got[0] != 'R' && got[0] != 'T')) return;
  run->completed = true;
  run->code = code;
  run->terminated = got[0] == 'T';
  run->out = got.substr(1);
}

}  // namespace isolated

}  // namespace dbs::platform
