// Fixture for the maintenance procedures: the real error handler, the
// scripted toolkit, a virtual clock, the program's global settings, and a
// data directory filled with tables of the catalogue's structures (and, for
// conversions, old-layout tables with DBT memos in KONVERT).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/driver.h"
#include "app/main_dialog.h"
#include "app/program_state.h"
#include "app/replace.h"
#include "app/structures.h"
#include "app/tags.h"
#include "engine/core/date.h"
#include "engine/workarea/api.h"
#include "platform/env.h"
#include "platform/paths.h"
#include "tests/support/child_process.h"
#include "tests/errors/error_fixture.h"

namespace dbs::test {

// In another process: 0 when the file args[0] opens exclusively, 1 when not.
// (Inline, so that the one registration serves every file of the suite.)
inline int OpensExclusively(const ChildArgs& args, ChildChannel& /*ch*/) {
  std::unique_ptr<platform::File> f;
  platform::OpenOptions o;
  o.share = platform::Share::kExclusive;
  return platform::SystemEnv()->Open(args.at(0), o, &f).ok() ? 0 : 1;
}
inline const bool kOpensExclusivelyRegistered = RegisterChildMain("OpensExclusively", OpensExclusively);

// A meter that notes every value it shows.
class RecordingMeter final : public ui::Meter {
 public:
  explicit RecordingMeter(const int* bound) : bound_(bound) {}
  void SetTotal(double t) override { total_ = t; }
  double Total() const override { return total_; }
  void Set(double p) override { pos_ = p; }
  double Position() const override { return pos_; }
  void Refresh() override {
    pos_ = *bound_;
    shown.push_back(*bound_);
  }
  std::vector<int> shown;

 private:
  const int* bound_;
  double total_ = 100;
  double pos_ = 0;
};

// The value record `rec` gets in field `f` of a generated table: distinct per
// record, fitting the field.
inline Value GeneratedValue(const FieldSpec& f, int rec) {
  switch (f.type[0]) {
    case 'C': {
      std::string s = f.name.substr(0, 4) + "-" + std::to_string(rec);
      if (s.size() > static_cast<size_t>(f.len)) s = s.substr(s.size() - static_cast<size_t>(f.len));
      return Value::Char(s);
    }
    case 'N': {
      int digits = f.len - (f.dec > 0 ? f.dec + 1 : 0);
      int64_t limit = 1;
      for (int i = 0; i < digits && i < 9; ++i) limit *= 10;
      double v = static_cast<double>((rec * 7) % limit);
      if (f.dec > 0) v += 0.5;
      return Value::Number(v, f.len, f.dec);
    }
    case 'D':
      return Value::Date(JulianFromYmd(2000 + rec % 20, 1 + rec % 12, 1 + rec % 28));
    case 'L':
      return Value::Logical(rec % 2 == 1);
    case 'M':
      return Value::Char("Memo " + f.name + " Satz " + std::to_string(rec) + "\r\nzweite Zeile");
  }
  return Value::Nil();
}

class AppTest : public ErrorSysTest {
 protected:
  void SetUp() override {
    ErrorSysTest::SetUp();
    app::ApplyGlobalSettings();
    st_ = app::NewProgramState(data_.path());
    tk_.OnBox([this](const ui::BoxRecord& b) { (void)b; });
  }
  void TearDown() override {
    ExpectScriptDone(tk_);
    ErrorSysTest::TearDown();
  }

  std::string Dir() const { return data_.path(); }
  std::string At(const std::string& name) const { return platform::JoinPath(Dir(), name); }
  // `name` in the data directory as messages show it: with the system's
  // own separator throughout (backslashes on Windows).
  std::string Shown(const std::string& name) const {
    std::string p = Dir() + "/" + name;
#ifdef _WIN32
    std::replace(p.begin(), p.end(), '/', '\\');
#endif
    return p;
  }
  std::string Konvert(const std::string& name) const { return platform::JoinPath(Dir(), "KONVERT/" + name); }

  // Creates `path` with `fields` through `driver` and appends `records`
  // records; `value` (default: GeneratedValue) gives each field's value.
  void MakeTable(const std::string& path, const std::vector<FieldSpec>& fields, int records,
                 const std::string& driver = "DBFCDX",
                 const std::function<Value(const FieldSpec&, int)>& value = GeneratedValue) {
    ASSERT_TRUE(DBCREATE(path, fields, driver)) << path;
    int saved = SELECT();
    DBSELECTAREA(250);
    ASSERT_TRUE(DBUSEAREA(false, driver, path, "", false));
    for (int r = 1; r <= records; ++r) {
      ASSERT_TRUE(DBAPPEND());
      for (size_t i = 0; i < fields.size(); ++i) FIELDPUT(static_cast<int>(i) + 1, value(fields[i], r));
    }
    DBCLOSEAREA();
    DBSELECTAREA(saved);
  }

  // The table of `group` in the data directory, with the catalogue's structure.
  void MakeGroupTable(const std::string& group, int records) {
    const app::TableStructure* s = app::StructureOfGroup(group);
    ASSERT_NE(s, nullptr);
    MakeTable(At(s->file), s->fields, records);
  }
  void MakeAllTables(int records) {
    for (const app::TableStructure& s : app::TableStructures()) MakeGroupTable(s.group, records);
  }

  // The old-layout source of `group` in KONVERT (DBT memos).
  void MakeOldTable(const std::string& group, int records) {
    const app::TableStructure* s = app::StructureOfGroup(group);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(platform::Env::Default()->MakeDirectory(Konvert("")).ok());
    MakeTable(Konvert(s->file), s->fields, records, "DBFNTX");
  }
  void MakeAllOldTables(int records) {
    for (const app::TableStructure& s : app::TableStructures()) MakeOldTable(s.group, records);
  }

  // Plays the user in the next `n` tag reports: each report's rows are
  // noted in reports_, then the user presses "&Ende".
  void CloseReports(int n) {
    for (int i = 0; i < n; ++i) {
      tk_.PlayDialog([this](ui::HeadlessDialog& d) {
        EXPECT_EQ(d.Caption(), "Informationen und Strukturaufbau der FOXPRO-CDX-Indexdateien");
        std::vector<std::vector<std::string>> rows;
        auto browses = d.array_browses();
        if (!browses.empty()) {
          for (int r = 1; r <= browses[0]->RowCount(); ++r) {
            std::vector<std::string> row;
            for (int c = 1; c <= 7; ++c) row.push_back(browses[0]->Cell(r, c));
            rows.push_back(row);
          }
        }
        reports_.push_back(rows);
        ui::HeadlessPushButton* end = d.Button("&Ende");
        EXPECT_NE(end, nullptr);
        if (end) end->Press();
      });
    }
  }

  // Every box shown so far as "caption | text" (questions marked "?").
  std::vector<std::string> Boxes() const {
    std::vector<std::string> out;
    for (const ui::BoxRecord& b : tk_.boxes()) {
      std::string k = b.kind == ui::BoxKind::kYesNo ? "? " : b.kind == ui::BoxKind::kMeter ? "% " : "";
      out.push_back(k + U(b.caption) + " | " + U(b.text));
    }
    return out;
  }

  // Letter case ignored, as the data directory's owners expect.
  // Whole-file bytes, the name's letter case ignored.
  static std::string Bytes(const std::string& path) { return ReadFileBytes(platform::ResolveCaseInsensitive(path)); }

  bool Exists(const std::string& name) const { return platform::Env::Default()->Exists(At(name)); }

  // Whether another process can open the file `name` exclusively now, as
  // the business application does for its own maintenance.
  bool FreeForOthers(const std::string& name) const {
    return RunInChild(OpensExclusively, {platform::ResolveCaseInsensitive(At(name))}).ok();
  }

  app::ProgramState st_;
  std::vector<std::vector<std::vector<std::string>>> reports_;
};

}  // namespace dbs::test
