// The maintenance procedures for servers without a screen: reindex, adjust,
// convert, check and fields run the same procedures as the buttons of the
// desktop program, with every box written to standard error, the
// confirmation answered by --yes, progress on standard error, and a non-zero
// exit code when the work was not done.
#include <chrono>
#include <cstdio>
#include <iostream>

#include "app/dat_test.h"
#include "app/driver.h"
#include "app/inspect.h"
#include "app/main_dialog.h"
#include "app/replace.h"
#include "app/structures.h"
#include "engine/workarea/api.h"
#include "platform/cp1252.h"
#include "platform/env.h"
#include "platform/paths.h"
#include "tools/dbtool/dbtool.h"
#include "ui/console/console_toolkit.h"

namespace dbtool {
namespace {

using Clock = std::chrono::steady_clock;

// Text line and meter of a progress box that pass changes on to the
// console at most once a second (and always the first and the last), so
// that a copy of a million records writes a readable trace.
class ThrottledProgress final : public dbs::ui::Meter, public dbs::ui::TextLine {
 public:
  ThrottledProgress(dbs::ui::Meter& meter, dbs::ui::TextLine& text) : meter_(meter), text_(text) {}
  ~ThrottledProgress() override {
    if (pending_) text_.SetText(last_);
  }
  void SetTotal(double t) override { meter_.SetTotal(t); }
  double Total() const override { return meter_.Total(); }
  void Set(double p) override { meter_.Set(p); }
  double Position() const override { return meter_.Position(); }
  void Refresh() override { meter_.Refresh(); }
  void SetText(const std::string& t) override {
    last_ = t;
    Clock::time_point now = Clock::now();
    if (!shown_once_ || now - shown_ >= std::chrono::seconds(1)) {
      text_.SetText(t);
      shown_ = now;
      shown_once_ = true;
      pending_ = false;
    } else {
      pending_ = true;
    }
  }
  std::string Text() const override { return last_; }

 private:
  dbs::ui::Meter& meter_;
  dbs::ui::TextLine& text_;
  std::string last_;
  Clock::time_point shown_;
  bool shown_once_ = false;
  bool pending_ = false;
};

// The console toolkit of these commands: boxes and questions as the
// console toolkit writes and answers them; progress boxes throttled; tag
// reports printed to standard output when their dialog is shown.
class AppConsole final : public dbs::ui::HeadlessToolkit {
 public:
  explicit AppConsole(dbs::ui::ConsoleOptions o) : inner_(o) {}

  void MessageBox(dbs::ui::BoxKind k, const std::string& text, const std::string& caption) override {
    inner_.MessageBox(k, text, caption);
  }
  bool YesNo(const std::string& text, const std::string& caption) override { return inner_.YesNo(text, caption); }
  void Wait(const std::string& text, const std::string& caption, double seconds) override {
    inner_.Wait(text, caption, seconds);
  }
  void Run(const std::string& text, const std::string& caption, const std::function<void()>& action) override {
    inner_.Run(text, caption, action);
  }
  bool Progress(const dbs::ui::MeterAction& action, const std::string& text, const std::string& caption) override {
    return inner_.Progress(
        [&action](dbs::ui::Meter& m, dbs::ui::TextLine& t, dbs::ui::ProgressBox& box, bool& end) {
          ThrottledProgress p(m, t);
          action(p, p, box, end);
        },
        text, caption);
  }
  void SysRefresh() override {}
  dbs::ui::ErrorChoice ShowErrorDialog(const dbs::ui::ErrorDialogSpec& spec) override {
    return inner_.ShowErrorDialog(spec);
  }
  void OpenTextFile(const std::string& path) override { inner_.OpenTextFile(path); }
  int FreeResourcePercent(dbs::ui::ResourceKind k) override { return inner_.FreeResourcePercent(k); }

  // Nobody works in a dialog here; a tag report is printed before it closes.
  void Interact(dbs::ui::HeadlessDialog& d) override {
    for (dbs::ui::HeadlessArrayBrowse* b : d.array_browses()) {
      for (int r = 1; r <= b->RowCount(); ++r) {
        std::string line;
        for (int c = 1; c <= static_cast<int>(b->spec().columns.size()); ++c)
          line += (c > 1 ? "\t" : "") + dbs::platform::Cp1252ToUtf8(b->Cell(r, c));
        std::cout << line << "\n";
      }
    }
    std::cout.flush();
    d.End();
  }

 private:
  dbs::ui::ConsoleToolkit inner_;
};

// The main meter on the console: the table being indexed and the share done.
class ConsoleMainMeter final : public dbs::ui::Meter {
 public:
  explicit ConsoleMainMeter(const int* percent) : percent_(percent) {}
  void SetTotal(double) override {}
  double Total() const override { return 100; }
  void Set(double) override {}
  double Position() const override { return *percent_; }
  void Refresh() override {
    if (*percent_ == 0) return;
    std::fprintf(stderr, "  Index-Aufbau %s: %d %%\n", dbs::platform::Cp1252ToUtf8(dbs::ALIAS()).c_str(), *percent_);
    std::fflush(stderr);
  }

 private:
  const int* percent_;
};

// A file group by its number ("3") or its table's name ("FAKTURA",
// "faktura.dbf").
std::string GroupOf(const std::string& arg) {
  if (const dbs::app::TableStructure* s = dbs::app::StructureOfGroup(arg)) return s->group;
  auto name = dbs::platform::Utf8ToCp1252(arg);
  if (name)
    if (const dbs::app::TableStructure* s = dbs::app::StructureOfFile(*name)) return s->group;
  Fail("no file group " + arg + " (1 to 16, or the table's name)");
}

std::string DataDir(const std::string& dir) {
  std::string d = dir;
  while (d.size() > 1 && (d.back() == '/' || d.back() == '\\')) d.pop_back();
  if (!dbs::platform::Env::Default()->Exists(d)) Fail("no directory " + dir);
  return d;
}

// Runs `body` with the console toolkit over the data directory, after
// putting an interrupted replacement in order. The program's settings are
// in force for every command already; another date format is refused.
template <class Body>
void WithProgram(const char* command, const std::string& dir, bool yes, Body body) {
  RequireProgramDateFormat(command);
  dbs::ui::ConsoleOptions o;
  o.assume_yes = yes;
  AppConsole console(o);
  dbs::ui::ScopedToolkit use(&console);
  dbs::app::ProgramState st = dbs::app::NewProgramState(DataDir(dir));
  if (!dbs::app::RecoverReplacements(st)) Fail("an interrupted replacement could not be put in order");
  body(st);
  dbs::DBCLOSEALL();
}

void Confirmed(bool yes) {
  if (!yes) Fail("not confirmed: run again with --yes once no other user works in the directory");
}

// ---- reindex
std::string reindex_dir, reindex_group;
bool reindex_all = false, reindex_yes = false;
Registrar reindex_cmd([](CLI::App& app) {
  CLI::App* c = app.add_subcommand("reindex", "Rebuild the CDX tags of one file group, or of all thirteen");
  c->add_option("DIR", reindex_dir, "The data directory")->required();
  c->add_option("GROUP", reindex_group, "File group 1 to 13, or the table's name");
  c->add_flag("--all", reindex_all, "All groups 1 to 13");
  c->add_flag("--yes", reindex_yes, "Confirm that no other user works in the directory");
  c->callback([] {
    if (reindex_all == !reindex_group.empty()) Fail("give either GROUP or --all");
    WithProgram("reindex", reindex_dir, reindex_yes, [](dbs::app::ProgramState& st) {
      st.flagx = reindex_all ? "1" : GroupOf(reindex_group);
      if (std::stoi(st.flagx) > 13) Fail("file group " + st.flagx + " has no index tags");
      st.nKomplett = reindex_all ? 2 : 1;
      st.lStrukt = false;
      ConsoleMainMeter meter(&st.NPROZENT);
      bool ok = dbs::app::NEUINDEX1(st, nullptr, &meter);
      Confirmed(reindex_yes);
      if (!ok) Fail("the index build was not completed");
    });
  });
});

// ---- adjust, convert
struct StructureArgs {
  std::string dir, group;
  bool yes = false;
};
StructureArgs adjust_args, convert_args;

void StructureCommand(CLI::App& app, const char* name, const char* help, StructureArgs& a, bool convert) {
  CLI::App* c = app.add_subcommand(name, help);
  c->add_option("DIR", a.dir, "The data directory")->required();
  c->add_option("GROUP", a.group, "File group 1 to 16, or the table's name")->required();
  c->add_flag("--yes", a.yes, "Confirm (no other user in the directory; create a missing table)");
  c->callback([&a, convert] {
    WithProgram(convert ? "convert" : "adjust", a.dir, a.yes, [&a, convert](dbs::app::ProgramState& st) {
      st.flagx = GroupOf(a.group);
      st.nKomplett = 1;
      st.lStrukt = true;
      st.lKONVERT = convert;
      ConsoleMainMeter meter(&st.NPROZENT);
      bool ok = dbs::app::NEUINDEX1(st, nullptr, &meter);
      Confirmed(a.yes);
      if (!ok) Fail(convert ? "the conversion was not completed" : "the structure adjustment was not completed");
    });
  });
}

Registrar adjust_cmd([](CLI::App& app) {
  StructureCommand(app, "adjust",
                   "Rebuild a table with the catalogue's structure (copy by field name), then its tags", adjust_args,
                   false);
});
Registrar convert_cmd([](CLI::App& app) {
  StructureCommand(app, "convert",
                   "Convert a table from KONVERT (DBF with DBT memos) to the FPT/CDX layout, then build its tags",
                   convert_args, true);
});

// ---- check
std::string check_dir;
Registrar check_cmd([](CLI::App& app) {
  CLI::App* c = app.add_subcommand("check", "Check that every CDX and FPT file of a complete build is there");
  c->add_option("DIR", check_dir, "The data directory")->required();
  c->callback([] {
    WithProgram("check", check_dir, false, [](dbs::app::ProgramState& st) {
      dbs::app::DAT_TEST(st);
      if (!st.DATOK) Fail("the data directory is not complete");
    });
  });
});

// ---- fields
std::string fields_dir, fields_group;
Registrar fields_cmd([](CLI::App& app) {
  CLI::App* c = app.add_subcommand("fields", "List the fields of a file group's table");
  c->add_option("DIR", fields_dir, "The data directory")->required();
  c->add_option("GROUP", fields_group, "File group 1 to 16, or the table's name")->required();
  c->callback([] {
    WithProgram("fields", fields_dir, false, [](dbs::app::ProgramState& st) {
      st.flagx = GroupOf(fields_group);
      st.FELD_ARRAY.clear();
      dbs::app::ZEIGEFELD(st, nullptr);
      if (st.FELD_ARRAY.empty()) Fail("no fields read from " + dbs::platform::Cp1252ToUtf8(st.cDATEI));
      for (const dbs::FieldSpec& f : st.FELD_ARRAY)
        std::cout << dbs::platform::Cp1252ToUtf8(f.name) << "\t" << f.type << "\t" << f.len << "\t" << f.dec << "\n";
    });
  });
});

}  // namespace
}  // namespace dbtool
