// dbtool verify on real files: a sound bag passes without a change to any
// file, damage is reported with its tag and page, a unique value without an
// entry is only a note, and the shared record commands keep the tags current.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cdx/cdx_area.h"
#include "engine/cdx/cdx_format.h"
#include "engine/core/settings.h"
#include "engine/workarea/api.h"
#include "tests/tools/dbtool_run.h"

namespace fs = std::filesystem;

namespace dbs {
namespace {

using test::RunDbtool;

// Reads the whole file in binary mode, so the before-and-after comparison in the sound-bag test is
// byte-exact; a file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Opening with both in and out keeps the existing contents, so only the given bytes at `off`
// change; with out alone the stream would truncate the file first.
void WriteAt(const std::string& p, uint64_t off, const std::string& bytes) {
  std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(off));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class DbtoolVerify : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    // The directory name carries the process id and the test name, so parallel runs and the tests
    // of this suite never share files; anything left from an earlier run is removed before the
    // directory is created again.
    dir_ = fs::temp_directory_path() / ("dbtool_verify_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    table_ = (dir_ / "KUNDEN.DBF").string();
    cdx_ = (dir_ / "KUNDEN.cdx").string();
  }
  void TearDown() override {
    // All areas are closed before the directory is removed, so no table or bag file is still held
    // open by this process.
    DBCLOSEALL();
    ResetSettings();
    fs::remove_all(dir_);
  }
  // A table of `n` records NAME (cycling through `names`), NR, AKTIV with
  // the tags NAME, NR (descending), EINZ (unique on NAME) and AKT (NR FOR
  // AKTIV); closed afterwards.
  void Make(int n, int names = 1000) {
    // Each record is 18 bytes: one deletion byte, then NAME (10), NR (6) and AKTIV (1). The offset
    // arithmetic in DamageIsReportedWithTagAndPage relies on this layout.
    ASSERT_TRUE(DBCREATE(table_, {{"NAME", "C", 10, 0}, {"NR", "N", 6, 0}, {"AKTIV", "L", 1, 0}}, "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", table_, "", false));
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(DBAPPEND());
      // Names repeat with period `names`. With 1000 names, record 2 (i = 1) gets 7919 % 1000 =
      // 919, giving N1919. With 5 names, 7919 % 5 = 4, so records k and k + 5 get the same name.
      FIELDPUT(1, Value::Char("N" + std::to_string(1000 + (i * 7919) % names)));
      FIELDPUT(2, Value::Number(i));
      // AKTIV is false exactly when i is a multiple of 3. For 300 records that is 100 false and
      // 200 true, which is why the AKT tag holds 200 keys.
      FIELDPUT(3, Value::Logical(i % 3 != 0));
    }
    ASSERT_TRUE(ORDCREATE("", "NAME", "NAME"));
    OrderCondition desc;
    desc.descending = true;
    // The condition set here applies to the NR tag created next. AKT later gets its own fresh
    // OrderCondition with only the FOR text.
    ASSERT_TRUE(ORDCONDSET(desc));
    ASSERT_TRUE(ORDCREATE("", "NR", "NR"));
    // The last argument makes EINZ unique, so only one record per distinct NAME value gets an
    // entry.
    ASSERT_TRUE(ORDCREATE("", "EINZ", "NAME", nullptr, true));
    OrderCondition cond;
    cond.for_text = "AKTIV";
    ASSERT_TRUE(ORDCONDSET(cond));
    ASSERT_TRUE(ORDCREATE("", "AKT", "NR"));
    // The areas are closed so that dbtool, as a separate process, sees the finished files.
    DBCLOSEALL();
  }
  // Runs dbtool dump in the order of `tag` and reads the _recno of each non-empty JSON line. The
  // result is the record numbers in tag order.
  std::vector<uint32_t> DumpOrder(const std::string& tag) {
    std::vector<uint32_t> v;
    auto r = RunDbtool({"dump", table_, "--order", tag});
    EXPECT_EQ(r.code, 0) << r.err;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line))
      if (!line.empty()) v.push_back(nlohmann::json::parse(line)["_recno"].get<uint32_t>());
    return v;
  }

  fs::path dir_;
  std::string table_, cdx_;
};

TEST_F(DbtoolVerify, SoundBagPassesAndNoFileChanges) {
  Make(300);
  // The bytes are captured before verify runs, so the test can show that verify writes to neither
  // file.
  std::string dbf_before = ReadAll(table_), cdx_before = ReadAll(cdx_);
  auto r = RunDbtool({"verify", table_});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("tag NAME: 300 keys"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("tag AKT: 200 keys"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("records: 300, tags: 4"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("result: OK\n"), std::string::npos) << r.out;
  EXPECT_EQ(ReadAll(table_), dbf_before);
  EXPECT_EQ(ReadAll(cdx_), cdx_before);
}

TEST_F(DbtoolVerify, SharedRecordCommandsKeepTheTagsCurrent) {
  Make(5);
  // Names: N1000, N1919, N1838, N1757, N1676 for records 1 to 5.
  auto step = [&](const std::vector<std::string>& args, const std::string& input = "") {
    auto r = RunDbtool(args, input);
    ASSERT_EQ(r.code, 0) << r.err;
    auto v = RunDbtool({"verify", table_});
    ASSERT_EQ(v.code, 0) << v.out << v.err;
  };
  step({"update", table_, "2", "--shared"}, R"({"NAME":"A0","AKTIV":false})");
  // The empty object appends record 7 with blank fields; record 6 is N1700 with NR 50.
  step({"append", table_, "--shared"}, "{\"NAME\":\"N1700\",\"NR\":50,\"AKTIV\":true}\n{}\n");
  step({"delete", table_, "3", "--shared"});
  step({"recall", table_, "3", "--shared"});
  // NAME: blank record 7 first, then A0 (2), N1000 (1), N1676 (5), N1700 (6), N1757 (4), N1838
  // (3). The deleted and recalled record 3 is still listed.
  EXPECT_EQ(DumpOrder("NAME"), (std::vector<uint32_t>{7, 2, 1, 5, 6, 4, 3}));
  EXPECT_EQ(DumpOrder("NR"), (std::vector<uint32_t>{6, 5, 4, 3, 2, 7, 1}));
  // AKT keeps only AKTIV records. Records 3 and 5 are active from the start, record 2 was switched
  // off, record 6 was appended active, and record 7 is blank. In ascending NR (2, 4, 50) that
  // gives 3, 5, 6.
  EXPECT_EQ(DumpOrder("AKT"), (std::vector<uint32_t>{3, 5, 6}));
}

TEST_F(DbtoolVerify, DamageIsReportedWithTagAndPage) {
  // 7919 and 400 share no factor, so all 400 names differ and the unique EINZ tag holds a key for
  // every record.
  Make(400, 400);
  // Find a leaf with a right neighbour and a record's place in the file.
  uint32_t leaf = 0;
  uint16_t header = 0;
  {
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", table_, "", false));
    auto* a = dynamic_cast<CdxArea*>(CurrentWorkArea());
    ASSERT_NE(a, nullptr);
    // The header length is needed to turn a record number into a file offset.
    header = a->header_length();
    cdx::Bag& bag = *a->bags()[0].bag;
    cdx::Tag& tag = *bag.FindTag("NAME");
    // The read lock is held only while the root page is inspected. The root's first child is
    // remembered as a page offset in the CDX file.
    bag.LockRead();
    cdx::Page& root = bag.GetPage(tag, tag.root);
    ASSERT_FALSE(root.IsLeaf());
    leaf = root.entries[0].child;
    bag.UnlockRead();
    DBCLOSEALL();
  }
  // A record whose key field no longer matches its entries.
  WriteAt(table_, header + 1u * 18u + 1u, "ZZZZZ");
  auto r = RunDbtool({"verify", table_});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("tag NAME: key of record 2 differs from the record's key"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("tag EINZ: key of record 2 differs"), std::string::npos) << r.out;
  // Only the two tags keyed on NAME (NAME and EINZ) are affected; NR and AKT still match, which
  // gives two problems.
  EXPECT_NE(r.out.find("result: 2 problems"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
  // A broken link names its page.
  std::string bad(4, '\xFF');
  // `leaf` is used directly as a file offset, so this overwrites the page's four bytes at offset 8
  // with all-ones. The next verify reports these bytes as the page's right neighbour link.
  WriteAt(cdx_, leaf + 8, bad);
  r = RunDbtool({"verify", table_});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("tag NAME, page " + std::to_string(leaf) + ": right neighbour link"), std::string::npos)
      << r.out;
}

TEST_F(DbtoolVerify, UniqueValueLeftWithoutEntryIsANote) {
  Make(10, 5);  // records k and k + 5 share a name
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", table_, "", false));
  ASSERT_TRUE(DBGOTO(Value::Number(2)));
  // Record 2 held EINZ's entry for the name it shared with record 7. After the change, record 7's
  // value has no entry, and verify counts this as a note only, so the exit code stays 0.
  FIELDPUT(1, Value::Char("NEW"));
  DBCLOSEALL();
  auto r = RunDbtool({"verify", table_});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("note: tag EINZ: key value of record 7 has no entry"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("result: OK (1 notes)"), std::string::npos) << r.out;
}

TEST_F(DbtoolVerify, MissingOrUnloadableBagFails) {
  Make(20);
  // A bag cut to 1000 bytes still exists but cannot be loaded, which is reported on standard
  // output. Once the bag is removed, the failure is reported on standard error instead.
  fs::resize_file(cdx_, 1000);
  auto r = RunDbtool({"verify", table_});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("cannot be loaded"), std::string::npos) << r.out << r.err;
  fs::remove(cdx_);
  r = RunDbtool({"verify", table_});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("has no structural index file"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace dbs
