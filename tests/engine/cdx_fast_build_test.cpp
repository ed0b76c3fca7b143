// Full builds through the fast paths give the files of the general path, byte
// for byte: key programs against the evaluator, one scan for planned tags
// against a scan per tag, spilled runs sorted on the helper thread against
// keys sorted in memory. The table holds every field type, memo fields,
// deleted records and numbers and dates in every stored form.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>

#include "engine/cdx/cdx_area.h"
#include "engine/core/settings.h"
#include "engine/expr/expr.h"
#include "engine/workarea/api.h"
#include "tests/engine/cdx_test_util.h"

namespace dbs {
namespace {

using cdx::testing::FatalCatcher;
using cdx::testing::ReadFileBytes;
using cdx::testing::TempDir;

const std::vector<FieldSpec> kStructure = {
    {"NAME", "C", 8, 0}, {"NR", "N", 5, 0},   {"BETRAG", "N", 8, 2}, {"DATUM", "D", 8, 0},
    {"OK", "L", 1, 0},   {"NOTIZ", "M", 10, 0}, {"KURZ", "C", 2, 0}, {"GROSS", "N", 18, 0},
};

struct Tagdef {
  const char* name;
  const char* key;
  bool unique;
  bool descending;
};

const std::vector<Tagdef> kTags = {
    {"T1", "LOWER(name) + DESCEND(STR(nr) + STR(betrag) + kurz)", true, false},
    {"T2", "LOWER(name) + DESCEND(STR(nr) + STR(betrag) + kurz)", false, false},
    {"T3", "STR(nr) + DTOS(datum) + name", false, true},
    {"T4", "betrag", false, false},
    {"T5", "datum", false, true},
    {"T6", "ok", false, false},
    {"T7", "SUBSTR(DTOC(datum), 4, 7) + kurz", false, false},  // general evaluation inside a plan
    {"T8", "STR(gross) + kurz", false, false},
};

class CdxFastBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    GetSettings().date_format = "DD.MM.YYYY";
    table_ = dir_.File("T.DBF");
    MakeTable();
  }
  void TearDown() override {
    DBCLOSEALL();
    ResetSettings();
  }

  // 3000 records through the table operations, then stored forms the table
  // layer never writes itself put straight into the file.
  void MakeTable() {
    ASSERT_TRUE(DBCREATE(table_, kStructure, "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", table_, "", false));
    std::mt19937 rng(3);
    const char* names[] = {"Meyer", "meyer", "\xC4rzte", "Zander", "", "M\xFCller", "abc"};
    for (int i = 0; i < 3000; ++i) {
      ASSERT_TRUE(DBAPPEND());
      FIELDPUT(1, Value::Char(std::string(names[rng() % 7]) + std::to_string(rng() % 50)));
      FIELDPUT(2, Value::Integer(static_cast<int64_t>(rng() % 2000) - 1000));
      FIELDPUT(3, Value::Number(static_cast<double>(static_cast<int>(rng() % 200000) - 100000) / 100.0, 5, 2));
      if (rng() % 5) FIELDPUT(4, Value::Date(2450000 + static_cast<int32_t>(rng() % 4000)));
      FIELDPUT(5, Value::Logical(rng() % 2 == 0));
      if (rng() % 3 == 0) FIELDPUT(6, Value::Char("Notiz " + std::to_string(i)));
      FIELDPUT(7, Value::Char(std::string(1, static_cast<char>('A' + rng() % 26))));
      FIELDPUT(8, Value::Integer(static_cast<int64_t>(rng()) * 1000003));
      if (rng() % 7 == 0) DBDELETE();
    }
    DBCLOSEALL();
    // Odd stored forms: blanks, leading zeros, left-aligned, a plus sign,
    // stars, a negative zero, 16 and more digits, impossible dates,
    // lower-case and unknown logicals.
    const std::vector<std::pair<int, std::string>> odd = {
        {2, "     "},    {2, "00042"},    {2, "42   "},         {2, "  +42"},   {2, "*****"},   {2, "   -0"},
        {3, "        "}, {3, "   -0.00"}, {3, "  012.50"},      {3, "12.5    "}, {3, "     .50"}, {3, "********"},
        {4, "        "}, {4, "20070230"}, {4, "2007 1 1"},      {4, "00000000"}, {5, "t"},      {5, "?"},
        {5, " "},        {8, "1234567890123456"}, {8, "  -0"}, {8, "999999999999999999"},
    };
    std::fstream f(table_, std::ios::in | std::ios::out | std::ios::binary);
    uint8_t head[12];
    f.read(reinterpret_cast<char*>(head), 12);
    const uint32_t header_len = head[8] | head[9] << 8;
    const uint32_t record_len = head[10] | head[11] << 8;
    std::vector<int> offset = {0};
    int off = 1;
    for (const FieldSpec& s : kStructure) {
      offset.push_back(off);
      off += s.len;
    }
    for (size_t i = 0; i < odd.size() * 40; ++i) {
      const auto& [field, text] = odd[i % odd.size()];
      uint32_t rec = static_cast<uint32_t>(rng() % 3000);
      std::string bytes = text;
      bytes.resize(static_cast<size_t>(kStructure[static_cast<size_t>(field - 1)].len), ' ');
      f.seekp(static_cast<std::streamoff>(header_len + rec * record_len + static_cast<uint32_t>(offset[static_cast<size_t>(field)])));
      f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
  }

  // Builds the tags into a new structural bag and returns its bytes. `general`
  // gives every tag an evaluator the fast path does not know; `plan`
  // announces the creations first; `run_size` forces sorted runs.
  std::vector<uint8_t> Build(bool general, bool plan, uint32_t run_size) {
    DBCLOSEALL();
    std::remove(dir_.File("T.cdx").c_str());
    EXPECT_TRUE(DBUSEAREA(true, "DBFCDX", table_, "", false));
    auto* area = dynamic_cast<dbs::CdxArea*>(CurrentWorkArea());
    cdx::SortOptions o;
    o.run_size = run_size;
    o.temp_dir = dir_.path();
    area->set_sort_options(o);
    std::vector<KeyEvaluator> evals;
    std::vector<OrderCreateParams> creations;
    for (const Tagdef& t : kTags) {
      KeyEvaluator e;
      if (general) {
        std::shared_ptr<Expr> expr(CompileExpr(t.key));
        e = [expr](FieldSource& src) { return expr->Evaluate(src); };
      }
      evals.push_back(e);
      OrderCreateParams p;
      p.tag = t.name;
      p.key_text = t.key;
      p.key_eval = e;
      creations.push_back(p);
    }
    if (plan) ORDCREATEPLAN(creations);
    for (size_t i = 0; i < kTags.size(); ++i) {
      if (kTags[i].descending) {
        OrderCondition c;
        c.descending = true;
        ORDCONDSET(c);
      }
      EXPECT_TRUE(ORDCREATE("", kTags[i].name, kTags[i].key, evals[i], kTags[i].unique)) << kTags[i].name;
    }
    DBCLOSEALL();
    return ReadFileBytes(dir_.File("T.cdx"));
  }

  TempDir dir_;
  std::string table_;
  FatalCatcher fc_;
};

TEST_F(CdxFastBuild, FastPathsWriteTheGeneralPathsFile) {
  std::vector<uint8_t> general = Build(true, false, 0);
  ASSERT_GT(general.size(), 10000u);
  EXPECT_EQ(Build(false, false, 0), general) << "key programs";
  EXPECT_EQ(Build(false, true, 0), general) << "one scan for the planned tags";
  EXPECT_EQ(Build(false, true, 100), general) << "planned, sorted in runs of 100";
  EXPECT_EQ(Build(true, true, 77), general) << "general keys, planned, runs of 77";
}

TEST_F(CdxFastBuild, AChangeBetweenPlannedCreationsIsSeenByTheLaterOnes) {
  // Plan two tags, create the first, change a record, create the second:
  // the second must hold the changed key.
  DBCLOSEALL();
  std::remove(dir_.File("T.cdx").c_str());
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", table_, "", false));
  OrderCreateParams a, b;
  a.tag = "A";
  a.key_text = "name";
  b.tag = "B";
  b.key_text = "kurz + name";
  ORDCREATEPLAN({a, b});
  ASSERT_TRUE(ORDCREATE("", "A", "name"));
  DBGOTO(Value::Integer(1));
  FIELDPUT(1, Value::Char("ZZZZZZZZ"));
  FIELDPUT(7, Value::Char("ZZ"));
  DBCOMMIT();
  ASSERT_TRUE(ORDCREATE("", "B", "kurz + name"));
  DBGOBOTTOM();
  uint32_t recno = 0;
  CurrentWorkArea()->RecordNumber(&recno);
  EXPECT_EQ(recno, 1u);
}

}  // namespace
}  // namespace dbs
