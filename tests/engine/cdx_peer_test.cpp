// Order bags written by another engine: they open, pass the structural
// check, list their records in the other engine's order and can be searched.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/cdx/cdx_area.h"
#include "engine/cdx/cdx_tree.h"
#include "engine/cdx/cdx_verify.h"
#include "engine/core/date.h"
#include "engine/core/settings.h"
#include "engine/expr/expr.h"
#include "engine/workarea/api.h"
#include "tests/engine/cdx_test_util.h"
#include "tests/support/leaf_reader_model.h"

namespace dbs::cdx {
namespace {

using namespace dbs::cdx::testing;

// Ends in a slash, so a set name and extension can be appended directly, as in kPeer +
// "KUNDEN.DBF".
const std::string kPeer = std::string(DBS_FIXTURE_DIR) + "/peer/";

// Record numbers per "### ... dump SET.DBF [TAG]" section of a SET.txt.
std::map<std::string, std::vector<uint32_t>> ReadOrders(const std::string& set) {
  // Maps a section name to its record numbers: a tag name for a tag dump, or "natural" for a dump
  // of the table alone. A missing file gives an empty map.
  std::map<std::string, std::vector<uint32_t>> out;
  std::ifstream in(kPeer + set + ".txt", std::ios::binary);
  std::string line, section;
  bool listing = false;
  while (std::getline(in, line)) {
    if (line.rfind("### ", 0) == 0) {
      std::istringstream ss(line.substr(4));
      std::vector<std::string> w;
      for (std::string x; ss >> x;) w.push_back(x);
      section.clear();
      // For "### x dump KUNDEN.DBF K1" the last word has no ".DBF", so the word three from the end
      // must be "dump" and the section becomes "K1". For "### x dump KUNDEN.DBF" the word two from
      // the end must be "dump", and the section is left empty here.
      if (w.size() >= 3 && w[w.size() - 2 - (w.back().find(".DBF") == std::string::npos ? 1 : 0)] == "dump")
        section = w.back().find(".DBF") == std::string::npos ? w.back() : "";
      listing = false;
      // This replaces the empty name of a table-only dump with "natural". A tag dump is
      // unaffected, because its second-to-last word is the table name.
      if (w.size() >= 3 && w[w.size() - 2] == "dump") section = "natural";
      continue;
    }
    if (line.rfind("order:", 0) == 0) {
      listing = true;
      // Creates the entry even when no numbers follow, so an empty listing still counts as present
      // when the map is searched with count().
      out[section];
      continue;
    }
    if (line.rfind("end:", 0) == 0) {
      listing = false;
      continue;
    }
    // Each listed line starts with a record number, read up to the first '|'. A line that does not
    // start with digits makes stoul throw.
    if (listing) out[section].push_back(static_cast<uint32_t>(std::stoul(line.substr(0, line.find('|')))));
  }
  return out;
}

// Copies whichever of the three files the fixture set has. copy_file fails if the target already
// exists, so a set is copied once per TempDir.
void CopySet(const std::string& set, const TempDir& dir) {
  for (const char* ext : {".DBF", ".CDX", ".FPT"}) {
    std::string from = kPeer + set + ext;
    if (std::filesystem::exists(from)) {
      std::filesystem::copy_file(from, dir.File(set + ext));
      // Sets the copy's mode to owner read and write, so the copy can be written whatever mode the
      // fixture file has.
      std::filesystem::permissions(dir.File(set + ext), std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::owner_write);
    }
  }
}

// A plain reader of the table file, independent of the table layer.
struct RawTable {
  std::vector<uint8_t> bytes;
  uint32_t count = 0;
  uint16_t header = 0, reclen = 0;
  std::map<std::string, std::pair<int, int>> fields;  // name -> offset, length
  // Uses the table header: record count at byte 4, header length at byte 8, record length at byte
  // 10. Field descriptors are 32 bytes each from byte 32, up to the 0x0D terminator or the end of
  // the header.
  explicit RawTable(const std::string& path) {
    bytes = ReadFileBytes(path);
    count = Get32(bytes.data() + 4);
    header = Get16(bytes.data() + 8);
    reclen = Get16(bytes.data() + 10);
    // Fields start at offset 1 because the first byte of each record is the deletion flag.
    int off = 1;
    for (size_t d = 32; d + 32 <= header && bytes[d] != 0x0D; d += 32) {
      std::string name(reinterpret_cast<const char*>(bytes.data() + d), 11);
      name = name.substr(0, name.find('\0'));
      // The name is the first 11 bytes, cut at the first NUL; byte 16 of the descriptor is the
      // field width.
      fields[name] = {off, bytes[d + 16]};
      off += bytes[d + 16];
    }
  }
  std::string Field(uint32_t recno, const std::string& name) const {
    auto [off, len] = fields.at(name);
    // Record numbers start at 1. With a header of 322 bytes and records of 100, record 3 starts at
    // byte 522.
    const uint8_t* r = bytes.data() + header + static_cast<size_t>(recno - 1) * reclen;
    return std::string(reinterpret_cast<const char*>(r + off), static_cast<size_t>(len));
  }
};

// A descending tag is walked from its last entry backwards, so the list is in the tag's reading
// order and can be compared with the other engine's listing.
std::vector<uint32_t> ReadingOrder(Bag& bag, Tag& tag) {
  std::vector<uint32_t> out;
  bag.LockRead();
  Tree t(bag, tag);
  for (bool ok = tag.ascending ? t.First() : t.Last(); ok; ok = tag.ascending ? t.Next() : t.Prev())
    out.push_back(t.Current().recno);
  bag.UnlockRead();
  return out;
}

TEST(CdxPeer, KundenBagOpensChecksAndListsInTheOtherEnginesOrder) {
  TempDir dir;
  // Turns any unrecoverable failure in the engine into a Terminated exception, so the test fails
  // instead of the process ending.
  FatalCatcher fc;
  CopySet("KUNDEN", dir);
  RawTable table(dir.File("KUNDEN.DBF"));
  ASSERT_EQ(table.count, 2000u);
  // Key types as the tag expressions give them.
  std::map<std::string, char> types = {{"K1", 'C'}, {"K2", 'C'}, {"K3", 'D'}, {"K4", 'C'}, {"K5", 'N'}};
  // Sets each tag's key type from the table above. at() throws for a tag name not in the table.
  TagResolver resolve = [&](Tag& t, std::string*) {
    t.key_type = types.at(t.name);
    return true;
  };
  std::string why;
  auto bag = OpenBag(dir.File("KUNDEN.CDX"), false, resolve, &why);
  ASSERT_TRUE(bag) << why;
  ASSERT_EQ(bag->tags().size(), 5u);
  const char* names[] = {"K1", "K2", "K3", "K4", "K5"};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(bag->tags()[i]->name, names[i]);
  EXPECT_EQ(bag->tags()[0]->key_text, "UPPER(SCHULNAME1)");
  EXPECT_TRUE(bag->tags()[1]->unique);
  EXPECT_FALSE(bag->tags()[2]->ascending);
  EXPECT_EQ(bag->tags()[3]->key_text, "STR(SCHUELER,5)+ARCHIV_NR");
  EXPECT_EQ(bag->tags()[0]->key_length, 32);
  EXPECT_EQ(bag->tags()[4]->key_length, 8);
  EXPECT_EQ(bag->version(), 700u);  // the counter is big-endian

  // Keys of the records, computed here by hand from the field bytes.
  RecordKeys rk;
  rk.record_count = table.count;
  // Builds each record's key from the raw field bytes, without the expression layer, so the check
  // does not depend on this engine's key evaluation.
  rk.key_of = [&](const Tag& t, uint32_t r, std::string* key) {
    if (t.name == "K1") {
      *key = table.Field(r, "SCHULNAME1");
      // Only ASCII a to z are uppercased; any other byte keeps its value.
      for (char& c : *key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    } else if (t.name == "K2") {
      *key = table.Field(r, "PLZSCHULE");
    } else if (t.name == "K3") {
      *key = KeyFromValue(Value::Date(JulianFromDtos(table.Field(r, "RUECKRUF"))), 8, true);
    } else if (t.name == "K4") {
      *key = table.Field(r, "SCHUELER") + table.Field(r, "ARCHIV_NR");
    } else {
      // Leading blanks are skipped before stod; a field of only blanks counts as 0.
      std::string v = table.Field(r, "VK_PREIS");
      size_t b = v.find_first_not_of(' ');
      *key = KeyFromValue(Value::Number(b == std::string::npos ? 0 : std::stod(v.substr(b))), 8, true);
    }
    return true;
  };
  auto f = VerifyBag(*bag, &rk);
  EXPECT_TRUE(f.empty()) << Findings(f);
  // The other engine's leaves take over no fill bytes either: a reader that
  // keeps none reads them as this engine does.
  f = test::PredecessorReaderFindings(*bag);
  EXPECT_TRUE(f.empty()) << Findings(f);

  auto orders = ReadOrders("KUNDEN");
  for (auto& t : bag->tags()) {
    SCOPED_TRACE(t->name);
    // Every tag needs its own listing in the text file; without one the order comparison below
    // would be meaningless.
    ASSERT_TRUE(orders.count(t->name));
    EXPECT_EQ(ReadingOrder(*bag, *t), orders[t->name]);
  }
  // Seeking: the first record of a key value in each tag, by prefix too.
  bag->LockRead();
  // Only K1 and K4, the two character tags, are searched by prefix.
  for (size_t i : {0u, 3u}) {
    Tag& t = *bag->tags()[i];
    const std::vector<uint32_t>& o = orders[t.name];
    // Samples every 97th position of the order: 21 entries out of 2000.
    for (size_t j = 0; j < o.size(); j += 97) {
      std::string k;
      rk.key_of(t, o[j], &k);
      Tree tree(*bag, t);
      ASSERT_TRUE(tree.SeekPrefix(k.substr(0, 4), false));
      std::string found;
      // Checks only the prefix of the found record's key, since several records may share the
      // first four bytes.
      rk.key_of(t, tree.Current().recno, &found);
      EXPECT_EQ(found.substr(0, 4), k.substr(0, 4));
      // With the full key and the record number, the seek must land on exactly that entry.
      ASSERT_TRUE(tree.SeekEntry(k, o[j]));
      EXPECT_EQ(tree.Current().recno, o[j]);
    }
  }
  bag->UnlockRead();
}

class CdxPeerArea : public ::testing::Test {
 protected:
  void SetUp() override { ResetSettings(); }
  // Closes every area even when an assertion stopped the test early, so no open table carries over
  // into the next test.
  void TearDown() override {
    DBCLOSEALL();
    ResetSettings();
  }
  TempDir dir_;
  FatalCatcher fc_;
};

TEST_F(CdxPeerArea, BigKeyAndEmptyOpenWithTheirTables) {
  for (const char* set : {"BIGKEY", "EMPTY"}) {
    SCOPED_TRACE(set);
    CopySet(set, dir_);
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", dir_.File(std::string(set) + ".DBF"), "", false));
    auto* area = dynamic_cast<dbs::CdxArea*>(CurrentWorkArea());
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(area->bags().size(), 1u);
    // Order 0 means no tag has the focus right after opening.
    EXPECT_EQ(INDEXORD(), 0);
    EXPECT_EQ(ORDNAME(1), "NAME");
    // The bag opened together with the table carries the set's name.
    EXPECT_EQ(ORDBAGNAME(OrderRef::Number(1)), set);
    RecordKeys rk = area->RecordKeySource();
    auto f = VerifyBag(*area->bags()[0].bag, &rk);
    EXPECT_TRUE(f.empty()) << Findings(f);
    f = test::PredecessorReaderFindings(*area->bags()[0].bag);
    EXPECT_TRUE(f.empty()) << Findings(f);
    auto orders = ReadOrders(set);
    ORDSETFOCUS(OrderRef::Name("NAME"));
    std::vector<uint32_t> got;
    for (DBGOTOP(); !DBEOF(); DBSKIP(1)) got.push_back(RECNO());
    EXPECT_EQ(got, orders["NAME"]);
    // Backwards gives the same order reversed.
    std::vector<uint32_t> back;
    // The size guard ends a backward walk that does not reach the start, so a looping skip fails
    // the comparison instead of hanging.
    for (DBGOBOTTOM(); !DBBOF() && !DBEOF(); DBSKIP(-1)) {
      back.push_back(RECNO());
      if (back.size() > got.size()) break;
    }
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, got);
    if (!got.empty()) {
      // Samples every 251st record of the order. Each sample's field 1 value is sought, and the
      // record found must have the same value, though it may be a different record.
      for (size_t i = 0; i < got.size(); i += 251) {
        DBGOTO(Value::Number(got[i]));
        Value name = FIELDGET(1);
        ASSERT_TRUE(DBSEEK(name));
        EXPECT_EQ(FIELDGET(1).str(), name.str());
      }
    } else {
      // On an empty table the seek must fail and leave the area at end of file.
      EXPECT_FALSE(DBSEEK(Value::Char("X"), true));
      EXPECT_TRUE(DBEOF());
    }
    DBCLOSEAREA();
  }
}

TEST_F(CdxPeerArea, TagAddedToAPeerBagReusesNothingAndKeepsTheOthers) {
  CopySet("BIGKEY", dir_);
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", dir_.File("BIGKEY.DBF"), "", false));
  ASSERT_TRUE(ORDCREATE("", "SHORT", "SUBSTR(NAME,1,10)"));
  EXPECT_EQ(ORDNAME(1), "NAME");
  EXPECT_EQ(ORDNAME(2), "SHORT");
  auto* area = dynamic_cast<dbs::CdxArea*>(CurrentWorkArea());
  ASSERT_NE(area, nullptr);
  RecordKeys rk = area->RecordKeySource();
  auto f = VerifyBag(*area->bags()[0].bag, &rk);
  EXPECT_TRUE(f.empty()) << Findings(f);
  f = test::PredecessorReaderFindings(*area->bags()[0].bag);
  EXPECT_TRUE(f.empty()) << Findings(f);
  // Reopening shows that the new tag was written to the bag's directory and that NAME still reads
  // in the other engine's order.
  DBCLOSEALL();
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", dir_.File("BIGKEY.DBF"), "", false));
  EXPECT_EQ(ORDNAME(2), "SHORT");
  ORDSETFOCUS(OrderRef::Name("NAME"));
  std::vector<uint32_t> got;
  for (DBGOTOP(); !DBEOF(); DBSKIP(1)) got.push_back(RECNO());
  EXPECT_EQ(got, ReadOrders("BIGKEY")["NAME"]);
}

}  // namespace
}  // namespace dbs::cdx
