// Key maintenance on index files another engine wrote: after updates,
// appends, deletions and recalls through this engine, every tag of the
// other engine's bags lists the records in the order their field bytes give,
// computed here independently of the engine from the raw table file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "engine/cdx/cdx_area.h"
#include "engine/core/date.h"
#include "engine/core/settings.h"
#include "engine/expr/expr.h"
#include "tests/engine/cdx_maint_util.h"

namespace dbs {
namespace {

using namespace cdx::testing;
using Entries = std::vector<std::pair<std::string, uint32_t>>;

const std::string kPeer = std::string(DBS_FIXTURE_DIR) + "/peer/";

// Copies the set's table, bag and memo files into the test's own directory, skipping any extension
// the fixture lacks, and sets each copy to owner read-write only, so the engine can open it for
// writing whatever the fixture's permissions.
void CopySet(const std::string& set, const TempDir& dir) {
  for (const char* ext : {".DBF", ".CDX", ".FPT"}) {
    std::string from = kPeer + set + ext;
    if (!std::filesystem::exists(from)) continue;
    std::filesystem::copy_file(from, dir.File(set + ext));
    std::filesystem::permissions(dir.File(set + ext),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
}

// Record numbers of the "dump SET.DBF TAG" section of SET.txt.
std::vector<uint32_t> PeerOrder(const std::string& set, const std::string& tag) {
  std::ifstream in(kPeer + set + ".txt", std::ios::binary);
  std::string line, want = "dump " + set + ".DBF " + tag;
  std::vector<uint32_t> out;
  bool in_section = false, listing = false;
  while (std::getline(in, line)) {
    // A "### " heading starts a section, which counts only if the heading ends with "dump SET.DBF
    // TAG". Only the lines between "order:" and "end:" are listed. A missing file or section gives
    // an empty list.
    if (line.rfind("### ", 0) == 0) {
      in_section = line.size() >= want.size() && line.compare(line.size() - want.size(), want.size(), want) == 0;
      listing = false;
    } else if (in_section && line.rfind("order:", 0) == 0) {
      listing = true;
    } else if (in_section && line.rfind("end:", 0) == 0) {
      listing = false;
    } else if (listing) {
      // Each listed line starts with the record number before its first '|': "17|..." yields 17;
      // stoul throws if the line starts with no digits.
      out.push_back(static_cast<uint32_t>(std::stoul(line.substr(0, line.find('|')))));
    }
  }
  return out;
}

// The table file read as bytes, without the engine.
struct RawTable {
  std::vector<uint8_t> bytes;
  uint32_t count = 0;
  uint16_t header = 0, reclen = 0;
  std::map<std::string, std::pair<int, int>> fields;  // name -> offset, length
  explicit RawTable(const std::string& path) {
    bytes = ReadFileBytes(path);
    // A file shorter than the 32-byte header leaves count at 0 and no fields, so ExpectedEntries
    // then yields nothing.
    if (bytes.size() < 32) return;
    count = cdx::Get32(bytes.data() + 4);
    header = cdx::Get16(bytes.data() + 8);
    reclen = cdx::Get16(bytes.data() + 10);
    // Offsets start at 1 because byte 0 of every record is the deletion flag. With fields NAME
    // (10) and NR (5), NAME sits at 1 and NR at 11.
    int off = 1;
    // Descriptors are 32 bytes each from offset 32 and stop at the 0x0D terminator or the header's
    // end; the name is the first 11 bytes cut at the first NUL, and the length is byte 16.
    for (size_t d = 32; d + 32 <= header && bytes[d] != 0x0D; d += 32) {
      std::string name(reinterpret_cast<const char*>(bytes.data() + d), 11);
      name = name.substr(0, name.find('\0'));
      fields[name] = {off, bytes[d + 16]};
      off += bytes[d + 16];
    }
  }
  // Returns the field's raw bytes with their padding, so keys keep trailing blanks the way the
  // tags hold them; at() throws for an unknown field name.
  std::string Field(uint32_t recno, const std::string& name) const {
    auto [off, len] = fields.at(name);
    const uint8_t* r = bytes.data() + header + static_cast<size_t>(recno - 1) * reclen;
    return std::string(reinterpret_cast<const char*>(r + off), static_cast<size_t>(len));
  }
};

std::string NumberKey(const std::string& text) {
  size_t b = text.find_first_not_of(' ');
  // Numeric field text is right-aligned behind blanks: "   12.50" gives 12.5, and an all-blank
  // field counts as 0.
  return KeyFromValue(Value::Number(b == std::string::npos ? 0 : std::stod(text.substr(b))), 8, true);
}

// The key of a KUNDEN tag for one record, from its field bytes.
std::string KundenKey(const RawTable& t, const std::string& tag, uint32_t r) {
  // K1 upper-cases only a to z; every other byte, including those above 0x7F, stays as it is. K3
  // converts the DTOS text back to a day number. K4 joins the two fields' bytes, and any other tag
  // (K5) takes the number key of VK_PREIS.
  if (tag == "K1") {
    std::string k = t.Field(r, "SCHULNAME1");
    for (char& c : k)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return k;
  }
  if (tag == "K2") return t.Field(r, "PLZSCHULE");
  if (tag == "K3") return KeyFromValue(Value::Date(JulianFromDtos(t.Field(r, "RUECKRUF"))), 8, true);
  if (tag == "K4") return t.Field(r, "SCHUELER") + t.Field(r, "ARCHIV_NR");
  return NumberKey(t.Field(r, "VK_PREIS"));
}

// Every record's (key, record number), sorted as a tag stores them.
Entries ExpectedEntries(const RawTable& t, const std::function<std::string(uint32_t)>& key) {
  Entries e;
  for (uint32_t r = 1; r <= t.count; ++r) e.push_back({key(r), r});
  std::sort(e.begin(), e.end());
  return e;
}

std::vector<uint32_t> ReadingOrder(const std::string& tag) {
  std::vector<uint32_t> v;
  ORDSETFOCUS(OrderRef::Name(tag));
  // Leaves the area at end of file with TAG as the controlling order.
  for (DBGOTOP(); !DBEOF(); DBSKIP(1)) v.push_back(RECNO());
  return v;
}

// The parameter is true for shared use: Lock takes a record lock only then, and Done either
// unlocks, which writes the record and its keys, or commits in exclusive use.
class CdxMaintPeer : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ResetSettings();
    GetSettings().hard_commit = false;  // no disk flush at every commit
  }
  void TearDown() override {
    DBCLOSEALL();
    ResetSettings();
    EXPECT_TRUE(errors_.seen.empty()) << errors_.Describe();
  }
  void Lock() {
    if (GetParam()) {
      ASSERT_TRUE(RLOCK());
    }
  }
  void Done() {
    if (GetParam()) {
      DBUNLOCK();
    } else {
      DBCOMMIT();
    }
  }
  TempDir dir_;
  FatalCatcher fatal_;
  ErrorLog errors_;
};

TEST_P(CdxMaintPeer, KundenTagsStayInTheirRecordsOrder) {
  const bool shared = GetParam();
  CopySet("KUNDEN", dir_);
  const std::string table = dir_.File("KUNDEN.DBF");
  RawTable before(table);
  ASSERT_EQ(before.count, 2000u);
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", table, "", shared));
  // As the other engine left them.
  for (const char* tag : {"K1", "K2", "K3", "K4", "K5"}) EXPECT_EQ(ReadingOrder(tag), PeerOrder("KUNDEN", tag)) << tag;
  // Roots and the version counter are taken before any change, for the comparison at the end.
  std::vector<uint32_t> roots;
  for (const auto& t : CurrentCdx().bags()[0].bag->tags()) roots.push_back(t->root);
  const uint32_t version = CurrentCdx().bags()[0].bag->version();
  // The unique tag by its rules, starting from the other engine's entries.
  std::map<std::string, uint32_t> unique_model;
  // The model starts from K2's actual entries rather than from the table, because the other engine
  // decided which of several records with an equal PLZ holds each entry.
  for (const auto& [k, r] : TagEntries(CurrentCdx(), "K2")) unique_model[k] = r;

  std::mt19937 rng(shared ? 99 : 98);
  auto pick = [&](uint32_t n) { return 1 + static_cast<uint32_t>(rng() % n); };
  const std::vector<std::string> names = {"Grundschule am See", "Gymnasium \xD6stlich", "Realschule M\xFChle",
                                          "hauptschule klein", "\xDC" "berlandschule", "Schule"};
  // Only 400 values among 2000 or more records, so equal PLZ values and unique conflicts are
  // common.
  auto random_plz = [&] { return std::to_string(10000 + rng() % 400); };  // many equal values
  // The old key's entry goes only if this record held it; emplace never replaces a holder. If
  // record 5 moves from "10001" to "10002" while record 9 holds "10002", then 10001 leaves only if
  // 5 held it, and 10002 stays with 9.
  auto change_plz = [&](uint32_t rec, const std::string& from, const std::string& to) {
    std::string a = Pad(from, 5), b = Pad(to, 5);
    if (a == b) return;
    auto it = unique_model.find(a);
    if (it != unique_model.end() && it->second == rec) unique_model.erase(it);
    unique_model.emplace(b, rec);
  };
  ORDSETFOCUS(OrderRef::Name("K1"));
  for (int step = 0; step < 600; ++step) {
    int op = static_cast<int>(rng() % 20);
    if (op < 11) {
      uint32_t rec = pick(RECCOUNT());
      ASSERT_TRUE(DBGOTO(Value::Number(rec)));
      Lock();
      switch (rng() % 5) {
        case 0: FIELDPUT(2, Value::Char(names[rng() % names.size()] + " " + std::to_string(rng() % 50))); break;
        case 1: {
          // The old value is read before the put, so the model removes the right key.
          std::string old = FIELDGET(3).str(), plz = random_plz();
          FIELDPUT(3, Value::Char(plz));
          change_plz(rec, old, plz);
          break;
        }
        case 2: FIELDPUT(4, Value::Date(rng() % 4 ? 2450000 + static_cast<int32_t>(rng() % 20000) : 0)); break;
        case 3: FIELDPUT(5, Value::Number(rng() % 3000)); break;
        default: FIELDPUT(6, Value::Number(static_cast<double>(rng() % 10000000) / 100.0 - 1000)); break;
      }
      Done();
    } else if (op < 15) {
      ASSERT_TRUE(DBAPPEND());
      uint32_t rec = RECNO();
      std::string plz = random_plz();
      FIELDPUT(1, Value::Char(std::to_string(90000 + step)));
      FIELDPUT(2, Value::Char(names[rng() % names.size()]));
      FIELDPUT(3, Value::Char(plz));
      FIELDPUT(4, Value::Date(2454458));
      FIELDPUT(5, Value::Number(rng() % 3000));
      FIELDPUT(6, Value::Number(12.5));
      // An appended record enters the model only when its PLZ is still free.
      unique_model.emplace(Pad(plz, 5), rec);
      Done();
    } else if (op < 18) {
      // Deleting and recalling change no key, so the model is left alone.
      ASSERT_TRUE(DBGOTO(Value::Number(pick(RECCOUNT()))));
      Lock();
      DBDELETE();
      Done();
    } else {
      ASSERT_TRUE(DBGOTO(Value::Number(pick(RECCOUNT()))));
      Lock();
      DBRECALL();
      Done();
    }
  }
  DBCLOSEALL();

  // Orders computed from the table's bytes.
  RawTable after(table);
  // Fails if the 600 steps drew no append.
  ASSERT_GT(after.count, before.count);
  // Reopened exclusively to read the tags exactly as the run left them.
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", table, "", false));
  // K2 is left out here because, as a unique tag, it is checked against the model instead.
  for (const char* tag : {"K1", "K3", "K4", "K5"}) {
    SCOPED_TRACE(tag);
    Entries want = ExpectedEntries(after, [&](uint32_t r) { return KundenKey(after, tag, r); });
    ASSERT_EQ(TagEntries(CurrentCdx(), tag), want);
  }
  Entries want_unique(unique_model.begin(), unique_model.end());
  EXPECT_EQ(TagEntries(CurrentCdx(), "K2"), want_unique);
  // K3 is read from its last key to its first.
  Entries k3 = ExpectedEntries(after, [&](uint32_t r) { return KundenKey(after, "K3", r); });
  std::vector<uint32_t> k3_order;
  // Reversed from the ascending entries, so equal dates also come with falling record numbers.
  for (auto it = k3.rbegin(); it != k3.rend(); ++it) k3_order.push_back(it->second);
  EXPECT_EQ(ReadingOrder("K3"), k3_order);
  // The tags keep their headers and roots; the counter counted the writes.
  std::vector<uint32_t> roots_after;
  for (const auto& t : CurrentCdx().bags()[0].bag->tags()) roots_after.push_back(t->root);
  EXPECT_EQ(roots_after, roots);
  uint32_t v = CurrentCdx().bags()[0].bag->version();
  // In shared use every index write adds 1 to the counter, and more than 400 of the 600 steps
  // write. Exclusive use leaves the counter as it was.
  if (shared) {
    EXPECT_GT(v, version + 400);
  } else {
    EXPECT_EQ(v, version);
  }
  auto f = CheckArea(CurrentCdx());
  EXPECT_FALSE(AnyDamage(f)) << Findings(f);
}

TEST_P(CdxMaintPeer, DeepLongKeyTreeFollowsItsRecords) {
  const bool shared = GetParam();
  CopySet("BIGKEY", dir_);
  const std::string table = dir_.File("BIGKEY.DBF");
  RawTable before(table);
  ASSERT_EQ(before.count, 5000u);
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", table, "", shared));
  std::mt19937 rng(shared ? 7 : 8);
  // Names sharing long prefixes with the existing ones, to move keys all
  // over a tree of two entries per branch page.
  auto random_name = [&] {
    // Keeps a random prefix of 0 to 199 bytes from an existing padded name and appends a number
    // from 0 to 999, so new keys share long prefixes with the stored ones.
    std::string n = before.Field(1 + static_cast<uint32_t>(rng() % before.count), "NAME");
    n.resize(static_cast<size_t>(rng() % 200));
    n += std::to_string(rng() % 1000);
    return n;
  };
  for (int step = 0; step < 500; ++step) {
    int op = static_cast<int>(rng() % 10);
    if (op < 6) {
      ASSERT_TRUE(DBGOTO(Value::Number(1 + rng() % RECCOUNT())));
      Lock();
      FIELDPUT(1, Value::Char(random_name()));
      Done();
    } else if (op < 8) {
      ASSERT_TRUE(DBAPPEND());
      FIELDPUT(1, Value::Char(random_name()));
      Done();
    } else {
      ASSERT_TRUE(DBGOTO(Value::Number(1 + rng() % RECCOUNT())));
      Lock();
      DBDELETE();
      Done();
    }
  }
  DBCLOSEALL();
  RawTable after(table);
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", table, "", false));
  // The expected keys are the raw NAME bytes of every record, deleted ones included.
  Entries want = ExpectedEntries(after, [&](uint32_t r) { return after.Field(r, "NAME"); });
  EXPECT_EQ(TagEntries(CurrentCdx(), "NAME"), want);
  std::vector<uint32_t> order;
  for (const auto& e : want) order.push_back(e.second);
  EXPECT_EQ(ReadingOrder("NAME"), order);
  auto f = CheckArea(CurrentCdx());
  EXPECT_FALSE(AnyDamage(f)) << Findings(f);
}

// Runs each peer test once exclusively and once shared, naming the instances after the mode.
INSTANTIATE_TEST_SUITE_P(Use, CdxMaintPeer, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "shared" : "exclusive"; });

}  // namespace
}  // namespace dbs
