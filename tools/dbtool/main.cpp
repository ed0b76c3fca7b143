// dbtool: the table engine on the command line, for administrators and scripts.
#include <cstdio>
#include <iostream>

#include "engine/core/error.h"
#include "engine/workarea/api.h"
#include "tools/dbtool/dbtool.h"

int main(int argc, char** argv) {
  CLI::App app{"dbtool: inspect and maintain DBF tables with FPT/DBT memos and CDX indexes"};
  app.require_subcommand(1);
  app.set_help_all_flag("--help-all", "Show help for every command");
  dbtool::SetupAll(app);
  try {
    app.parse(argc, argv);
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
