// dbtool restore: puts the newest kept generation of a table (the files a
// structure adjustment or conversion replaced, kept in the subfolder
// SICHERUNG) back in place, through the same crash-safe replacement as the
// desktop program's actions; boxes go to standard error, the confirmation is
// answered by --yes.
#include "app/main_dialog.h"
#include "app/program_state.h"
#include "app/replace.h"
#include "app/restore.h"
#include "app/structures.h"
#include "engine/workarea/api.h"
#include "platform/cp1252.h"
#include "platform/env.h"
#include "tools/dbtool/dbtool.h"
#include "ui/console/console_toolkit.h"

namespace dbtool {
namespace {

struct RestoreArgs {
  std::string dir, group;
  bool yes = false;
};
RestoreArgs restore_args;

Registrar restore_cmd([](CLI::App& app) {
  CLI::App* c = app.add_subcommand(
      "restore", "Put the newest kept generation of a table (DIR/SICHERUNG) back in place of the table");
  c->add_option("DIR", restore_args.dir, "The data directory")->required();
  c->add_option("GROUP", restore_args.group, "File group 1 to 16, or the table's name")->required();
  c->add_flag("--yes", restore_args.yes, "Confirm that no other user works in the directory");
  c->callback([] {
    const RestoreArgs& a = restore_args;
    auto name = dbs::platform::Utf8ToCp1252(a.group);
    const dbs::app::TableStructure* s = name ? dbs::app::StructureNamed(*name) : nullptr;
    if (s == nullptr) Fail("no file group " + a.group + " (1 to 16, or the table's name)");
    std::string dir = a.dir;
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
    if (!dbs::platform::Env::Default()->Exists(dir)) Fail("no directory " + a.dir);
    if (!a.yes) Fail("not confirmed: run again with --yes once no other user works in the directory");

    dbs::ui::ConsoleOptions o;
    o.assume_yes = true;
    dbs::ui::ConsoleToolkit console(o);
    dbs::ui::ScopedToolkit use(&console);
    dbs::app::ApplyGlobalSettings();
    dbs::app::ProgramState st = dbs::app::NewProgramState(dir);
    st.flagx = s->group;
    st.nKomplett = 1;
    bool ok = dbs::app::RestoreKeptGeneration(st);
    dbs::DBCLOSEALL();
    if (!ok) Fail("the table was not restored");
  });
});

}  // namespace
}  // namespace dbtool
