// Memo fields through the table operations: creating tables with memo files,
// reading and writing memo fields, the reference in the record, pack and
// zap, the memo settings, and memo tables used by two processes at once.
#include <gtest/gtest.h>

#include <random>

#include "engine/core/settings.h"
#include "engine/memo/fpt_area.h"
#include "engine/memo/memo_settings.h"
#include "engine/workarea/api.h"
#include "platform/fault_env.h"
#include "platform/paths.h"
#include "tests/engine/memo_test_util.h"
#include "tests/support/child_process.h"
#include "tests/support/dbf_bytes.h"
#include "tests/support/engine_fixture.h"

namespace dbs::test {
namespace {

class MemoAreaTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    memo::ResetMemoSettings();
  }
  void TearDown() override {
    EngineTest::TearDown();
    memo::ResetMemoSettings();
  }
  // Creates NAME C10, NOTE M10 (and a second memo field when asked) and
  // keeps it open, exclusive.
  void CreateTable(const std::string& name, const std::string& driver, bool two_memos = false) {
    std::vector<FieldSpec> s = {{"NAME", "C", 10, 0}, {"NOTE", "M", 10, 0}};
    if (two_memos) s.push_back({"MORE", "M", 10, 0});
    ASSERT_TRUE(DBCREATE(Path(name), s, driver, true));
  }
  // The raw bytes of field `pos` of record `recno` in the data file.
  std::string RawField(const std::string& dbf, uint32_t recno, size_t off, size_t len) {
    std::string b = ReadFileBytes(Path(dbf));
    size_t start = HeaderLength(b) + (recno - 1) * HeaderRecordLength(b) + off;
    return b.substr(start, len);
  }
  FptArea* Area() { return dynamic_cast<FptArea*>(CurrentWorkArea()); }
};

TEST_F(MemoAreaTest, CdxDriverCreatesFlexFileFptAndStoresAbcByteExact) {
  CreateTable("T.DBF", "DBFCDX");
  EXPECT_EQ(ReadFileBytes(Path("T.DBF"))[0], '\xF5');
  std::string fpt = ReadFileBytes(Path("T.fpt"));
  ASSERT_EQ(fpt.size(), 1024u);
  EXPECT_EQ(Be32At(fpt, 0), 16u);
  EXPECT_EQ(Be32At(fpt, 4), 64u);
  EXPECT_EQ(fpt.substr(8, 8), std::string("Quorvel\0", 8));
  EXPECT_EQ(fpt.substr(512, 11), std::string("FlexFile3\x03\0", 11));

  ASSERT_TRUE(DBAPPEND());
  FIELDPUT(1, Value::Char("Meier"));
  FIELDPUT(2, Value::Char("abc"));
  Value v = FIELDGET(2);
  EXPECT_EQ(v.str(), "abc");
  EXPECT_TRUE(v.is_memo());
  DBCOMMIT();
  DBCLOSEALL();
  fpt = ReadFileBytes(Path("T.fpt"));
  EXPECT_EQ(fpt.substr(1024, 11), std::string("\0\0\0\x01\0\0\0\x03"
                                              "abc",
                                              11));
  EXPECT_EQ(static_cast<uint8_t>(fpt[1087]), 0xAF);
  EXPECT_EQ(Be32At(fpt, 0), 17u);
  EXPECT_EQ(RawField("T.DBF", 1, 11, 10), "        16");
}

TEST_F(MemoAreaTest, PutsAndGetsAcrossReopenAndEmptyMemos) {
  CreateTable("MEMOS.DBF", "DBFFPT", true);
  for (int i = 1; i <= 5; ++i) {
    ASSERT_TRUE(DBAPPEND());
    FIELDPUT(2, Value::Char(std::string(static_cast<size_t>(i * 70), static_cast<char>('a' + i))));
    FIELDPUT(3, Value::Char("more " + std::to_string(i)));
  }
  // Emptying a memo leaves the field blank.
  DBGOTO(Value::Integer(3));
  FIELDPUT(2, Value::Char(""));
  DBCLOSEALL();
  EXPECT_EQ(RawField("MEMOS.DBF", 3, 11, 10), std::string(10, ' '));

  ASSERT_TRUE(DBUSEAREA(true, "DBFFPT", Path("MEMOS.DBF"), "", false));
  MemoFileInfo info;
  ASSERT_TRUE(Area()->GetMemoFileInfo(&info));
  EXPECT_EQ(info.type, "FPT");
  EXPECT_EQ(info.version, 3);
  EXPECT_EQ(info.block_size, 64u);
  EXPECT_EQ(info.next_free, Be32At(ReadFileBytes(Path("MEMOS.fpt")), 0));
  EXPECT_GT(info.next_free, 16u);
  for (uint32_t i = 1; i <= 5; ++i) {
    DBGOTO(Value::Integer(i));
    std::string want = i == 3 ? "" : std::string(i * 70, static_cast<char>('a' + i));
    EXPECT_EQ(FIELDGET(2).str(), want) << i;
    EXPECT_EQ(FIELDGET(3).str(), "more " + std::to_string(i));
    uint32_t len = 0;
    ASSERT_TRUE(Area()->GetValueLength(2, &len));
    EXPECT_EQ(len, want.size());
  }
  // The phantom record takes no memo and changes nothing.
  DBGOTO(Value::Integer(99));
  std::string before = ReadFileBytes(Path("MEMOS.fpt"));
  FIELDPUT(2, Value::Char("ghost"));
  DBCOMMIT();
  EXPECT_EQ(ReadFileBytes(Path("MEMOS.fpt")), before);
  EXPECT_EQ(errors_.count(), 0u);
}

TEST_F(MemoAreaTest, InvalidReferenceFailsWithoutError) {
  CreateTable("INVALID.DBF", "DBFFPT");
  ASSERT_TRUE(DBAPPEND());
  FIELDPUT(2, Value::Char("text"));
  DBCLOSEALL();
  std::string b = ReadFileBytes(Path("INVALID.DBF"));
  b.replace(HeaderLength(b) + 11, 10, "  12 34   ");
  WriteFileBytes(Path("INVALID.DBF"), b);
  ASSERT_TRUE(DBUSEAREA(true, "DBFFPT", Path("INVALID.DBF"), "", false));
  Value v;
  EXPECT_FALSE(CurrentWorkArea()->GetValue(2, &v));
  EXPECT_TRUE(FIELDGET(2).IsNil());
  EXPECT_EQ(errors_.count(), 0u);
  // Putting a new memo over the invalid reference frees nothing and works.
  FIELDPUT(2, Value::Char("fresh"));
  EXPECT_EQ(FIELDGET(2).str(), "fresh");
}

TEST_F(MemoAreaTest, MemoReadErrorsKeepTheGetAlive) {
  CreateTable("ERRS.DBF", "DBFFPT");
  ASSERT_TRUE(DBAPPEND());
  FIELDPUT(2, Value::Char("text"));
  DBCLOSEALL();
  std::string b = ReadFileBytes(Path("ERRS.DBF"));
  b.replace(HeaderLength(b) + 11, 10, "      9999");  // past the end of the memo file
  WriteFileBytes(Path("ERRS.DBF"), b);
  ASSERT_TRUE(DBUSEAREA(true, "DBFFPT", Path("ERRS.DBF"), "", false));
  Value v = Value::Char("before");
  EXPECT_TRUE(CurrentWorkArea()->GetValue(2, &v));
  EXPECT_EQ(v.str(), "before");
  ASSERT_EQ(errors_.count(), 1u);
  EXPECT_EQ(errors_.last().gen_code, gen::kRead);
  EXPECT_EQ(errors_.last().sub_code, 1010);
  EXPECT_EQ(errors_.last().subsystem, "DBFFPT");
  EXPECT_TRUE(platform::EqualsIgnoreCase(errors_.last().file_name, Path("ERRS.fpt")));
}

TEST_F(MemoAreaTest, NtxDriverWritesDbtAndOpensByVersionByte) {
  CreateTable("OLD.DBF", "DBFNTX");
  EXPECT_EQ(ReadFileBytes(Path("OLD.DBF"))[0], '\x83');
  ASSERT_TRUE(FileExists(Path("OLD.dbt")));
  ASSERT_TRUE(DBAPPEND());
  FIELDPUT(2, Value::Char("erste Fassung"));
  uint64_t size1 = FileSize(Path("OLD.dbt"));
  FIELDPUT(2, Value::Char("zweite"));
  EXPECT_GT(FileSize(Path("OLD.dbt")), size1);  // DBT files only grow
  FIELDPUT(2, Value::Integer(4));                // DBT holds text only
  EXPECT_TRUE(errors_.Saw(gen::kDataType, 1020));
  EXPECT_EQ(FIELDGET(2).str(), "zweite");
  DBCLOSEALL();
  // The version byte decides the memo type, whatever the driver.
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Path("OLD.DBF"), "", false));
  EXPECT_EQ(FIELDGET(2).str(), "zweite");
  EXPECT_EQ(Area()->memo_block_size(), 512u);
}

TEST_F(MemoAreaTest, ProgramWideBlockSizeAndExtension) {
  GetSettings().memo_block_size = 512;
  GetSettings().memo_extension = ".mmo";
  CreateTable("SETS.DBF", "DBFCDX");
  ASSERT_TRUE(FileExists(Path("SETS.mmo")));
  std::string h = ReadFileBytes(Path("SETS.mmo"));
  EXPECT_EQ(Be32At(h, 4), 512u);
  EXPECT_EQ(Be32At(h, 0), 2u);  // 1024 header bytes in 512-byte blocks
  ASSERT_TRUE(DBAPPEND());
  FIELDPUT(2, Value::Char("x"));
  DBCLOSEALL();
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Path("SETS.DBF"), "", false));
  EXPECT_EQ(FIELDGET(2).str(), "x");
  DBCLOSEALL();
  // Out of range: the driver default.
  GetSettings().memo_block_size = 70000;
  GetSettings().memo_extension.clear();
  CreateTable("U.DBF", "DBFCDX");
  EXPECT_EQ(Be32At(ReadFileBytes(Path("U.fpt")), 4), 64u);
  DBCLOSEALL();
  // The driver's own settings come first.
  ASSERT_TRUE(memo::SetDriverMemoBlockSize("DBFCDX", 32));
  ASSERT_TRUE(memo::SetDriverMemoVersion("DBFCDX", 2));
  EXPECT_FALSE(memo::SetDriverMemoExtension("DBFCDX", "."));
  CreateTable("V.DBF", "DBFCDX");
  std::string v = ReadFileBytes(Path("V.fpt"));
  EXPECT_EQ(Be32At(v, 4), 32u);
  EXPECT_EQ(v.substr(8, 7), "SIxMemo");
  EXPECT_EQ(v.size(), 512u);
}

TEST_F(MemoAreaTest, PackKeepsExactlyTheKeptMemosInRecordOrder) {
  CreateTable("P.DBF", "DBFCDX", true);
  std::mt19937 rng(7);
  std::vector<std::pair<std::string, std::string>> want;
  for (int i = 1; i <= 30; ++i) {
    ASSERT_TRUE(DBAPPEND());
    // Many replacements leave free space behind.
    for (int k = 0; k < 4; ++k) FIELDPUT(2, Value::Char(std::string(rng() % 400, static_cast<char>('A' + k))));
    std::string note(static_cast<size_t>(i * 13), static_cast<char>('a' + i % 26));
    std::string more = i % 5 == 0 ? "" : "more" + std::to_string(i);
    FIELDPUT(2, Value::Char(note));
    FIELDPUT(3, Value::Char(more));
    if (i % 3 == 0) {
      DBDELETE();
    } else {
      want.emplace_back(note, more);
    }
  }
  DBCOMMIT();
  uint64_t before = FileSize(Path("P.fpt"));
  ASSERT_TRUE(DBPACK());
  EXPECT_EQ(RECCOUNT(), want.size());
  for (uint32_t r = 1; r <= want.size(); ++r) {
    DBGOTO(Value::Integer(r));
    EXPECT_EQ(FIELDGET(2).str(), want[r - 1].first) << r;
    EXPECT_EQ(FIELDGET(3).str(), want[r - 1].second) << r;
  }
  DBCLOSEALL();
  // The packed file: the kept memos back to back from block 16, in record
  // order, and nothing else.
  std::string fpt = ReadFileBytes(Path("P.fpt"));
  EXPECT_LT(fpt.size(), before);
  uint64_t expect_end = 1024;
  uint32_t next_block = 16;
  for (uint32_t r = 1; r <= want.size(); ++r) {
    for (size_t fld = 0; fld < 2; ++fld) {
      const std::string& text = fld == 0 ? want[r - 1].first : want[r - 1].second;
      std::string ref = RawField("P.DBF", r, 11 + 10 * fld, 10);
      if (text.empty()) {
        EXPECT_EQ(ref, std::string(10, ' '));
        continue;
      }
      EXPECT_EQ(std::stoul(ref), next_block) << "record " << r;
      EXPECT_EQ(fpt.substr(next_block * 64 + 8, text.size()), text);
      expect_end = next_block * 64 + 8 + text.size();
      next_block += static_cast<uint32_t>((text.size() + 8 + 63) / 64);
    }
  }
  EXPECT_EQ(fpt.size(), expect_end);
  EXPECT_EQ(Be32At(fpt, 0), next_block);
  EXPECT_EQ(Le32At(fpt, 528), 0u);  // empty free list
  EXPECT_EQ(Le32At(fpt, 524), 0u);
  // No temporary file is left behind.
  std::vector<std::string> names;
  ASSERT_TRUE(platform::Env::Default()->ListDirectory(dir_.path(), &names).ok());
  EXPECT_EQ(names.size(), 2u) << "files: " << names.size();
}

TEST_F(MemoAreaTest, PackOfDbtTableKeepsTextsWithTerminators) {
  CreateTable("DBTPACK.DBF", "DBFNTX");
  for (int i = 1; i <= 6; ++i) {
    ASSERT_TRUE(DBAPPEND());
    FIELDPUT(2, Value::Char("old"));
    FIELDPUT(2, Value::Char(std::string(static_cast<size_t>(i * 200), static_cast<char>('k' + i))));
    if (i % 2) DBDELETE();
  }
  ASSERT_TRUE(DBPACK());
  ASSERT_EQ(RECCOUNT(), 3u);
  for (uint32_t r = 1; r <= 3; ++r) {
    DBGOTO(Value::Integer(r));
    EXPECT_EQ(FIELDGET(2).str(), std::string(r * 400, static_cast<char>('k' + 2 * r)));
  }
  DBCLOSEALL();
  std::string dbt = ReadFileBytes(Path("DBTPACK.dbt"));
  EXPECT_EQ(dbt.substr(512 + 400, 2), "\x1A\x1A");
  EXPECT_EQ(Le32At(dbt, 0), (dbt.size() + 511) / 512);
}

TEST_F(MemoAreaTest, ZapLeavesOnlyTheHeader) {
  CreateTable("Z.DBF", "DBFCDX");
  std::string fresh = ReadFileBytes(Path("Z.fpt"));
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(DBAPPEND());
    FIELDPUT(2, Value::Char(std::string(500, 'z')));
  }
  ASSERT_TRUE(DBZAP());
  EXPECT_EQ(RECCOUNT(), 0u);
  DBCLOSEALL();
  EXPECT_EQ(ReadFileBytes(Path("Z.fpt")), fresh);
}

// The memo of record `rec` after round `round`.
std::string SharedMemoText(uint32_t rec, int round) {
  std::mt19937 rng(rec * 7919u + static_cast<uint32_t>(round));
  std::string s(rng() % 600, static_cast<char>('a' + rec % 26));
  return s + "#" + std::to_string(rec) + "/" + std::to_string(round);
}
constexpr int kSharedMemoRounds = 40;

// Replaces the memos of the odd (args[1] "0") or even ("1") records of the
// shared table args[0], round after round, under record locks.
DBS_CHILD_MAIN(ReplaceMemos) {
  const int parity = std::stoi(args[1]);
  ScriptedErrorHandler handler;
  if (!DBUSEAREA(true, "DBFCDX", args[0], "", true)) return 2;
  ch.Send('r');
  if (ch.Receive() != 'g') return 3;
  for (int round = 0; round < kSharedMemoRounds; ++round) {
    for (uint32_t rec = static_cast<uint32_t>(parity) + 1; rec <= 20; rec += 2) {
      DBGOTO(Value::Integer(rec));
      if (!RLOCK()) return 4;
      std::string t = SharedMemoText(rec, round);
      FIELDPUT(2, Value::Char(t));
      DBUNLOCK();
      if (FIELDGET(2).str() != t) return 5;
    }
  }
  DBCLOSEALL();
  return handler.count() == 0 ? 0 : 6;
}

// In shared use a memo write holds the memo file's lock; an empty memo put
// into a field that has none changes no byte and needs no lock, so it goes
// through while another program holds that lock. Every other write still
// waits for it (here: the lock is refused and the write fails).
TEST_F(MemoAreaTest, OnlyWritesThatChangeTheMemoFileTakeItsLock) {
  CreateTable("T.DBF", "DBFCDX");
  DBAPPEND();
  FIELDPUT(2, Value::Char("kept"));
  DBCLOSEAREA();
  platform::FaultEnv env(platform::SystemEnv());
  platform::ScopedDefaultEnv scoped(&env);
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Path("T.DBF"), "", true, false));
  struct Case {
    const char* what;
    bool fresh_record;  // a new blank record, else record 1 with its memo
    std::string text;
    bool refused;
  };
  const Case cases[] = {
      {"empty into an empty field", true, "", false},
      {"text into an empty field", true, "new", true},
      {"empty over a memo (frees its blocks)", false, "", true},
      {"text over a memo", false, "other", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.fresh_record) {
      ASSERT_TRUE(DBAPPEND());
    } else {
      DBGOTO(Value::Integer(1));
      ASSERT_TRUE(RLOCK());
    }
    std::string before = ReadFileBytes(Path("T.fpt"));
    errors_.Clear();
    env.FailAlwaysForName(platform::FaultOp::kLock, "T.fpt", platform::oserr::kLockViolation);
    FIELDPUT(2, Value::Char(c.text));
    env.Clear();
    EXPECT_EQ(!errors_.records().empty(), c.refused);
    EXPECT_EQ(FIELDGET(2).str(), c.refused ? (c.fresh_record ? "" : "kept") : c.text);
    EXPECT_EQ(ReadFileBytes(Path("T.fpt")), before);
    DBUNLOCK();
  }
  DBCLOSEALL();  // before the Env goes
}

// Two processes share one table and replace the memos of their own records
// at the same time.
TEST_F(MemoAreaTest, TwoProcessesWritingMemosOfOneSharedTable) {
  CreateTable("SH.DBF", "DBFCDX");
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(DBAPPEND());
  DBCLOSEALL();
  const std::string file = Path("SH.DBF");
  ChildProcess a(ReplaceMemos, {file, "0"});
  ChildProcess b(ReplaceMemos, {file, "1"});
  ASSERT_EQ(a.Receive(), 'r');
  ASSERT_EQ(b.Receive(), 'r');
  a.Send('g');
  b.Send('g');
  ChildResult ra = a.Wait();
  ChildResult rb = b.Wait();
  ASSERT_TRUE(ra.ok()) << ra.Describe();
  ASSERT_TRUE(rb.ok()) << rb.Describe();

  // Shared, so that the raw bytes can be read beside it on Windows too.
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", file, "", true));
  for (uint32_t rec = 1; rec <= 20; ++rec) {
    DBGOTO(Value::Integer(rec));
    EXPECT_EQ(FIELDGET(2).str(), SharedMemoText(rec, kSharedMemoRounds - 1)) << rec;
  }
  // The free list is intact: a write still succeeds and nothing overlaps.
  memo::FreeSpace fs(nullptr, MemoType::kFpt, 3, 64);
  ASSERT_TRUE(Area()->memo_file().ReadFreeSpace(&fs).ok());
  for (const memo::FreeRun& r : fs.runs()) {
    for (uint32_t rec = 1; rec <= 20; ++rec) {
      DBGOTO(Value::Integer(rec));
      uint32_t block = static_cast<uint32_t>(std::stoul(RawField("SH.DBF", rec, 11, 10)));
      EXPECT_FALSE(block >= r.first && block < r.first + r.blocks) << "record " << rec << " in a free run";
    }
  }
  EXPECT_EQ(errors_.count(), 0u);
}

}  // namespace
}  // namespace dbs::test
