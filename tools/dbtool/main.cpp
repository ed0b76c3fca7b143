// dbtool: the table engine on the command line, for administrators and scripts.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/workarea/api.h"
#include "platform/isolated.h"
#include "platform/process.h"
#include "tools/dbtool/dbtool.h"

int main(int argc, char** argv) {
  // A copy of dbtool started to check an index apart from the repair.
  dbs::platform::RunIsolatedWorkIfAsked(dbs::platform::CommandLineArguments(argc, argv));
  CLI::App app{"dbtool: inspect and maintain DBF tables with FPT/DBT memos and CDX indexes"};
  app.require_subcommand(1);
  // Paths such as "/srv/daten/T.DBF" are arguments, never "/option" switches.
  app.allow_windows_style_options(false);
  app.set_help_all_flag("--help-all", "Show help for every command");
  dbtool::SetupAll(app);
  dbs::platform::UseBinaryStandardStreams();
  std::vector<std::string> args = dbs::platform::CommandLineArguments(argc, argv);
  std::vector<char*> arg_ptrs;
  for (std::string& a : args) arg_ptrs.push_back(a.data());
  try {
    app.parse(static_cast<int>(arg_ptrs.size()), arg_ptrs.data());
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  } catch (const dbtool::Failure& f) {
    dbs::DBCLOSEALL();
    std::fprintf(stderr, "dbtool: %s\n", f.message.c_str());
    return 1;
  }
  dbs::DBCLOSEALL();
  std::string last;
  if (dbtool::TakeEngineErrors(&last)) {
    std::fprintf(stderr, "dbtool: finished with errors (last: %s)\n", last.c_str());
    return 1;
  }
  return 0;
}
