/*
 * Builds, reads back and checks the repair fixture through the engine's work-area calls, and
 * patches memo block numbers in T.DBF's raw bytes. BuildRepairFixture writes the rows of
 * FixtureRows, so tests compare ReadFixtureRows against that list. Each helper opens and closes
 * its own area.
 */
#include "tests/support/repair_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "engine/cdx/cdx_area.h"
#include "engine/cdx/cdx_verify.h"
#include "engine/core/date.h"
#include "engine/core/settings.h"
#include "engine/workarea/api.h"

namespace dbs::test {

std::vector<FixtureRow> FixtureRows() {
  return {
      {1, "Anna", "kurz", "20240105", true, false},
      {2, "Bernd", std::string(150, 'b') + "\xFC", "19991231", false, false},
      {3, "Carla", "Zeile 1\r\nZeile 2", "", true, false},
      {4, "Dora", "gel\xF6scht", "20010101", true, true},
      {5, "Emil", "", "20200229", false, false},
      {6, "Frieda", std::string(60, 'f'), "20231111", true, false},
  };
}

void BuildRepairFixture(const std::string& dir) {
  const std::vector<FieldSpec> fields = {
      {"ID", "N", 5, 0}, {"NAME", "C", 10, 0}, {"NOTE", "M", 10, 0}, {"DAY", "D", 8, 0}, {"OK", "L", 1, 0}};
  // The rows are appended to the table DBCREATE leaves open; a failed assertion returns from the
  // function at once.
  ASSERT_TRUE(DBCREATE(dir + "/T.DBF", fields, "DBFCDX", true));
  for (const FixtureRow& r : FixtureRows()) {
    ASSERT_TRUE(DBAPPEND());
    FIELDPUT(1, Value::Number(r.id));
    FIELDPUT(2, Value::Char(r.name));
    FIELDPUT(3, Value::Char(r.note));
    // The empty date is stored as julian 0, which ReadFixtureRows turns back into "".
    FIELDPUT(4, Value::Date(r.day.empty() ? 0 : JulianFromDtos(r.day)));
    FIELDPUT(5, Value::Logical(r.ok));
    if (r.deleted) DBDELETE();
  }
  ASSERT_TRUE(ORDCREATE("", "NAME", "UPPER(NAME)"));
  // The condition is set after NAME is created and right before IDS.
  OrderCondition cond;
  cond.descending = true;
  cond.for_text = "OK";
  ORDCONDSET(cond);
  ASSERT_TRUE(ORDCREATE("", "IDS", "ID"));
  ASSERT_TRUE(ORDCREATE("", "DAYS", "DTOS(DAY)", nullptr, true));
  DBCLOSEAREA();
}

std::vector<FixtureRow> ReadFixtureRows(const std::string& dbf) {
  std::vector<FixtureRow> rows;
  bool auto_open = GetSettings().auto_open;
  // Automatic index opening is turned off for the open alone and restored before its result is
  // checked, so a failed open also leaves the setting as it was.
  GetSettings().auto_open = false;
  bool opened = DBUSEAREA(true, "DBFCDX", dbf, "", true, true);
  GetSettings().auto_open = auto_open;
  if (!opened) return rows;
  for (uint32_t n = 1; n <= RECCOUNT(); ++n) {
    DBGOTO(Value::Number(n));
    FixtureRow r;
    r.id = static_cast<int>(FIELDGET(1).number());
    std::string name = FIELDGET(2).str();
    // Trailing spaces of the C(10) field are cut: "Anna" padded to ten keeps four bytes, and an
    // all-space name gives npos + 1, which is 0, so an empty string.
    r.name = name.substr(0, name.find_last_not_of(' ') + 1);
    r.note = FIELDGET(3).str();
    int32_t j = FIELDGET(4).julian();
    r.day = j ? Dtos(j) : "";
    r.ok = FIELDGET(5).logical();
    r.deleted = DELETED();
    rows.push_back(r);
  }
  DBCLOSEAREA();
  return rows;
}

std::string CheckFixtureIndex(const std::string& dbf) {
  if (!DBUSEAREA(true, "DBFCDX", dbf, "", true, true)) return "the table does not open";
  auto* area = dynamic_cast<CdxArea*>(CurrentWorkArea());
  std::string out;
  if (!area || area->bags().empty()) {
    out = "no index";
  } else {
    cdx::Bag& bag = *area->bags()[0].bag;
    cdx::RecordKeys rk = area->RecordKeySource();
    bag.LockRead();
    // Notes are left out; each other finding is formatted and followed by "; ".
    for (const cdx::Finding& f : cdx::VerifyBag(bag, &rk))
      if (!f.note) out += cdx::FormatFinding(f) + "; ";
    bag.UnlockRead();
  }
  DBCLOSEAREA();
  return out;
}

uint32_t MemoBlockOf(const std::string& dbf_bytes, int recno) {
  // Record 2 starts its NOTE at 194 + 35 + 16 = 245; ten blanks read as block 0.
  size_t off = kFixHeader + (recno - 1) * kFixRecord + kFixNote;
  std::string digits = dbf_bytes.substr(off, 10);
  size_t b = digits.find_first_not_of(' ');
  return b == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(digits.substr(b)));
}

void SetMemoBlock(std::string* dbf_bytes, int recno, uint32_t block) {
  char buf[16];
  // The number is right-aligned in ten characters, and block 0 is written as ten blanks, which
  // MemoBlockOf reads back as 0.
  std::snprintf(buf, sizeof buf, "%10u", block);
  dbf_bytes->replace(kFixHeader + (recno - 1) * kFixRecord + kFixNote, 10, block ? buf : "          ");
}

}  // namespace dbs::test
