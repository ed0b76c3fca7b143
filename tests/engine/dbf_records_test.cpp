// Appending, deleting, recalling, packing and zapping, and what the file
// holds afterwards; write and read failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/settings.h"
#include "engine/workarea/api.h"
#include "platform/fault_env.h"
#include "tests/engine/dbf_test_util.h"
#include "tests/support/dbf_bytes.h"

namespace dbs::test {
namespace {

// Two fields: NAME, character of width 4, and NUM, numeric of width 3 with no decimals. Row builds
// its expected bytes on this layout.
const std::vector<FieldSpec> kFields = {{"NAME", "C", 4, 0}, {"NUM", "N", 3, 0}};
// The offset where the first record starts. Tests cut the file here, so f.substr(kHdr) is the
// record area plus any end mark. A zapped table is exactly one byte longer than this.
constexpr size_t kHdr = 32 * 2 + 34;
// One deletion flag byte, then the 4 bytes of NAME and the 3 of NUM.
constexpr size_t kRec = 8;

class DbfRecordsTest : public EngineTest {
 protected:
  // A closed table T.DBF with records "R1".."Rn", NUM 1..n; `deleted` marks some.
  void Make(int n, const std::vector<int>& deleted = {}) {
    // An ASSERT inside this helper returns only from Make. After a failed create or open, the
    // calling test runs on and fails at its own checks.
    CreateTable(Path("T.DBF"), kFields);
    ASSERT_TRUE(Use(Path("T.DBF"), false));
    for (int i = 1; i <= n; ++i) {
      ASSERT_TRUE(DBAPPEND());
      FIELDPUT(1, Str("R" + std::to_string(i)));
      FIELDPUT(2, Int(i));
    }
    // Deletions come after all appends, so each number in deleted must be at most n.
    for (int d : deleted) {
      DBGOTO(Num(d));
      DBDELETE();
    }
    // Closing writes the last pending record and the header, so tests then read the finished file
    // from disk.
    DBCLOSEAREA();
  }
  // Returns the 8 bytes record i should hold. They are a flag ('*' when deleted, else a blank),
  // NAME left-aligned in 4 and NUM right-aligned in 3. Row(2, true) is "*R2", two blanks, two
  // blanks, then "2". This works for i from 1 to 999, where both parts fit their widths.
  static std::string Row(int i, bool del = false) {
    std::string name = "R" + std::to_string(i);
    std::string num = std::to_string(i);
    return std::string(1, del ? '*' : ' ') + name + std::string(4 - name.size(), ' ') +
           std::string(3 - num.size(), ' ') + num;
  }
};

TEST_F(DbfRecordsTest, DeleteAndRecallSetTheFlagByte) {
  Make(3);
  ASSERT_TRUE(Use(Path("T.DBF"), false));
  DBGOTO(Num(2));
  EXPECT_FALSE(DELETED());
  DBDELETE();
  EXPECT_TRUE(DELETED());
  DBGOTO(Num(3));
  DBDELETE();
  DBRECALL();
  EXPECT_FALSE(DELETED());
  // There is no record 0, so the area lands on the phantom record past the end.
  DBGOTO(Num(0));
  DBDELETE();  // the phantom record takes no mark
  EXPECT_FALSE(DELETED());
  DBCLOSEAREA();
  std::string f = ReadFileBytes(Path("T.DBF"));
  // Only record 2 keeps its mark. Record 3 was deleted and then recalled, so its flag is a blank
  // again. The 0x1A end mark follows the last record.
  EXPECT_EQ(f.substr(kHdr), Row(1) + Row(2, true) + Row(3) + "\x1A");
  // Deleted records stay visible by default.
  ASSERT_TRUE(Use(Path("T.DBF"), true));
  int seen = 0;
  for (DBGOTOP(); !DBEOF(); DBSKIP()) ++seen;
  EXPECT_EQ(seen, 3);
}

TEST_F(DbfRecordsTest, PackRemovesDeletedRecordsAndCutsTheFile) {
  struct Case {
    std::vector<int> deleted;
    std::vector<int> kept;
  };
  // Deleted records in the middle, at the front, at the end, and all of them.
  const Case cases[] = {
      {{2, 4}, {1, 3, 5}},
      {{1}, {2, 3, 4, 5}},
      {{5}, {1, 2, 3, 4}},
      {{1, 2, 3, 4, 5}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept.size());
    Make(5, c.deleted);
    ASSERT_TRUE(Use(Path("T.DBF"), false));
    ASSERT_TRUE(DBPACK());
    EXPECT_EQ(RECCOUNT(), c.kept.size());
    // After a pack the pointer is on record 1 even when nothing is left, in which case EOF is set
    // too.
    EXPECT_EQ(RECNO(), 1u);
    EXPECT_EQ(DBEOF(), c.kept.empty());
    std::string want;
    for (int k : c.kept) want += Row(k);
    std::string f = ReadFileBytes(Path("T.DBF"));
    EXPECT_EQ(HeaderRecordCount(f), c.kept.size());
    // The file ends right after the kept records and one end mark, so the tail of the five old
    // records is cut off.
    EXPECT_EQ(f.substr(kHdr), want + "\x1A");
    DBCLOSEAREA();
    // Closing changes nothing more, because the pack already left the file in its final form.
    EXPECT_EQ(ReadFileBytes(Path("T.DBF")), f);
  }
}

TEST_F(DbfRecordsTest, PackWithNothingDeletedWritesNothing) {
  Make(4);
  // An old date in the header shows whether the header is rewritten.
  std::string f = ReadFileBytes(Path("T.DBF"));
  // Any rewrite of the header would replace these bytes and show in the comparison at the end.
  f[1] = 99;
  f[2] = 1;
  f[3] = 2;
  WriteFileBytes(Path("T.DBF"), f);
  // The fault layer wraps the system environment and counts file operations. It must be the
  // default before Use, so that the opened file goes through it.
  platform::FaultEnv env(platform::SystemEnv());
  platform::ScopedDefaultEnv scoped(&env);
  ASSERT_TRUE(Use(Path("T.DBF"), false));
  // Drops the counts from opening, so only what DBPACK does is counted.
  env.ResetCounts();
  ASSERT_TRUE(DBPACK());
  EXPECT_EQ(env.Count(platform::FaultOp::kWrite), 0);
  EXPECT_EQ(env.Count(platform::FaultOp::kTruncate), 0);
  EXPECT_EQ(RECCOUNT(), 4u);
  DBCLOSEAREA();
  // The file is byte-identical, old date included, so neither the pack nor the close wrote the
  // header.
  EXPECT_EQ(ReadFileBytes(Path("T.DBF")), f);
}

TEST_F(DbfRecordsTest, PackWritesAPendingChangeOfAKeptRecord) {
  Make(3, {1});
  ASSERT_TRUE(Use(Path("T.DBF"), false));
  DBGOTO(Num(3));
  // The change stays pending in the buffer. DBPACK must write it before moving record 3 into slot
  // 2, otherwise the packed file would still hold R3.
  FIELDPUT(1, Str("NEW"));
  ASSERT_TRUE(DBPACK());
  DBCLOSEAREA();
  std::string f = ReadFileBytes(Path("T.DBF"));
  EXPECT_EQ(f.substr(kHdr), Row(2) + " NEW   3\x1A");
}

TEST_F(DbfRecordsTest, ZapLeavesHeaderTerminatorAndEndMark) {
  Make(5, {2});
  // The header as created, before any record exists.
  const std::string created = ReadFileBytes(Path("T.DBF")).substr(0, kHdr);
  ASSERT_TRUE(Use(Path("T.DBF"), false));
  DBGOTO(Num(3));
  ASSERT_TRUE(DBZAP());
  EXPECT_EQ(RECCOUNT(), 0u);
  EXPECT_EQ(RECNO(), 1u);
  EXPECT_TRUE(DBEOF());
  EXPECT_TRUE(DBBOF());
  std::string f = ReadFileBytes(Path("T.DBF"));
  // The header followed by the end mark, and no records.
  EXPECT_EQ(f.size(), 32u * 2 + 35);
  // From byte 12 on, the header matches the one created, so the field descriptors survive the zap.
  // The first 12 bytes are left out of this comparison, and the count is checked on its own.
  EXPECT_EQ(f.substr(12), created.substr(12) + "\x1A");
  EXPECT_EQ(HeaderRecordCount(f), 0u);
  // The table is usable afterwards.
  ASSERT_TRUE(DBAPPEND());
  FIELDPUT(1, Str("Z"));
  DBCLOSEAREA();
  // The appended record holds "Z" padded to 4 and a NUM of three blanks.
  EXPECT_EQ(ReadFileBytes(Path("T.DBF")).substr(kHdr), std::string(" Z      \x1A"));
}

TEST_F(DbfRecordsTest, ZapOfAMemoTableLeavesAnEmptyMemoFile) {
  ASSERT_TRUE(DBCREATE(Path("MEMO.DBF"), std::vector<FieldSpec>{{"NAME", "C", 4, 0}, {"NOTE", "M", 10, 0}}, "DBFCDX"));
  // The memo file size right after creation is the baseline that a zap must restore.
  const uint64_t empty_memo = FileSize(Path("MEMO.fpt"));
  ASSERT_TRUE(Use(Path("MEMO.DBF"), false, "", false, "DBFCDX")) << FormatErrorMessage(errors_.last());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(DBAPPEND());
    FIELDPUT(2, Str(std::string(2000, 'm')));
  }
  DBCOMMIT();
  ASSERT_GT(FileSize(Path("MEMO.fpt")), empty_memo);
  ASSERT_TRUE(DBZAP());
  DBCLOSEAREA();
  EXPECT_EQ(FileSize(Path("MEMO.fpt")), empty_memo);
  EXPECT_EQ(FileSize(Path("MEMO.DBF")), 32u * 2 + 35);
}

TEST_F(DbfRecordsTest, AppendInAnExclusiveTableIsWrittenOnTheNextMove) {
  Make(1);
  ASSERT_TRUE(Use(Path("T.DBF"), false));
  ASSERT_TRUE(DBAPPEND());
  EXPECT_EQ(RECNO(), 2u);
  EXPECT_EQ(RECCOUNT(), 2u);
  EXPECT_FALSE(DBEOF());
  EXPECT_FALSE(DBBOF());
  EXPECT_EQ(FIELDGET(1).str(), "    ");
  FIELDPUT(1, Str("NEW"));
  // Still one record plus the end mark, because the appended record lives only in memory.
  EXPECT_EQ(FileSize(Path("T.DBF")), kHdr + kRec + 1);
  DBGOTO(Num(1));
  // After the move, record 2 is on disk, and while the table stays open no end mark follows it.
  EXPECT_EQ(FileSize(Path("T.DBF")), kHdr + 2 * kRec);
  DBGOTO(Num(2));
  EXPECT_EQ(FIELDGET(1).str(), "NEW ");
}

TEST_F(DbfRecordsTest, AFailedWriteKeepsTheChangeForTheNextTry) {
  Make(2);
  platform::FaultEnv env(platform::SystemEnv());
  platform::ScopedDefaultEnv scoped(&env);
  ASSERT_TRUE(Use(Path("T.DBF"), false));
  DBGOTO(Num(2));
  FIELDPUT(1, Str("X"));
  // Only the first write from here on fails, with the disk-full code. Later writes go through.
  env.FailNth(platform::FaultOp::kWrite, 1, platform::oserr::kDiskFull);
  // Leaving record 2 writes its pending change, and the failed write raises an error that ends the
  // program.
  EXPECT_THROW(DBGOTO(Num(1)), ProgramTerminated);  // "Write error" allows neither retry nor default
  ExpectLastError(errors_, gen::kWrite, 1011);
  EXPECT_EQ(errors_.last().os_code, platform::oserr::kDiskFull);
  EXPECT_EQ(errors_.last().file_name, Path("T.DBF"));
  // The failed move leaves the pointer on record 2 and the change still pending, so the next move
  // retries it.
  EXPECT_EQ(RECNO(), 2u);
  EXPECT_TRUE(CurrentDbf()->record_changed());
  // The disk has room again: the change reaches the file.
  DBGOTO(Num(1));
  DBCLOSEAREA();
  EXPECT_EQ(ReadFileBytes(Path("T.DBF")).substr(kHdr + kRec, kRec), " X     2");
}

TEST_F(DbfRecordsTest, AShortReadIsAReadError) {
  Make(2);
  platform::FaultEnv env(platform::SystemEnv());
  platform::ScopedDefaultEnv scoped(&env);
  ASSERT_TRUE(Use(Path("T.DBF"), true));
  DBGOTO(Num(2));
  env.FailNth(platform::FaultOp::kRead, 1, platform::oserr::kReadFault);
  // The record is read on field access, so the injected fault hits FIELDGET and not DBGOTO.
  EXPECT_THROW(FIELDGET(1), ProgramTerminated);
  ExpectLastError(errors_, gen::kRead, 1010);
  EXPECT_EQ(errors_.last().os_code, platform::oserr::kReadFault);
  EXPECT_EQ(FIELDGET(1).str(), "R2  ") << "the next access reads again";
}

TEST_F(DbfRecordsTest, RecordsAreReadOnlyWhenNeeded) {
  Make(4);
  platform::FaultEnv env(platform::SystemEnv());
  platform::ScopedDefaultEnv scoped(&env);
  ASSERT_TRUE(Use(Path("T.DBF"), true));
  env.ResetCounts();
  DBGOTO(Num(2));
  DBGOTO(Num(3));
  DBSKIP();
  // Moves and skips only reposition the pointer; no record bytes are read yet.
  EXPECT_EQ(env.Count(platform::FaultOp::kRead), 0);
  EXPECT_EQ(FIELDGET(1).str(), "R4  ");
  EXPECT_EQ(FIELDGET(2).integer(), 4);
  EXPECT_FALSE(DELETED());
  // One read serves both fields and the deletion flag of record 4.
  EXPECT_EQ(env.Count(platform::FaultOp::kRead), 1);
}

TEST_F(DbfRecordsTest, HeaderIsRewrittenOnlyWhenTheCountChanged) {
  Make(2);
  std::string f = ReadFileBytes(Path("T.DBF"));
  f[1] = 99;  // an old date shows whether the header is written again
  WriteFileBytes(Path("T.DBF"), f);
  for (bool shared : {false, true}) {
    ASSERT_TRUE(Use(Path("T.DBF"), shared));
    DBGOTO(Num(1));
    ASSERT_TRUE(RLOCK());
    FIELDPUT(1, Str(shared ? "SH" : "EX"));
    DBCOMMIT();
    DBCLOSEAREA();
    std::string now = ReadFileBytes(Path("T.DBF"));
    // A committed edit with an unchanged count leaves the first 32 bytes, old date included, as
    // they were.
    EXPECT_EQ(now.substr(0, 32), f.substr(0, 32));
  }
  ASSERT_TRUE(Use(Path("T.DBF"), false));
  ASSERT_TRUE(DBAPPEND());
  DBCLOSEAREA();
  // The append changed the count, so the close rewrote the header and with it the date byte.
  EXPECT_NE(ReadFileBytes(Path("T.DBF"))[1], 99);
}

TEST_F(DbfRecordsTest, CloseSyncsWhenHardCommitIsOn) {
  Make(1);
  platform::FaultEnv env(platform::SystemEnv());
  platform::ScopedDefaultEnv scoped(&env);
  for (bool hard : {true, false}) {
    GetSettings().hard_commit = hard;
    ASSERT_TRUE(Use(Path("T.DBF"), false));
    // A pending change gives the close something to write.
    FIELDPUT(1, Str("C"));
    env.ResetCounts();
    DBCLOSEAREA();
    EXPECT_EQ(env.Count(platform::FaultOp::kSync), hard ? 1 : 0);
  }
  EXPECT_EQ(ReadFileBytes(Path("T.DBF")).substr(kHdr, kRec), " C     1");
}

TEST_F(DbfRecordsTest, CloseReportsASyncThatFails) {
  Make(1);
  platform::FaultEnv env(platform::SystemEnv());
  platform::ScopedDefaultEnv scoped(&env);
  GetSettings().hard_commit = true;
  ASSERT_TRUE(Use(Path("T.DBF"), false));
  FIELDPUT(1, Str("C"));
  env.FailNth(platform::FaultOp::kSync, 1, platform::oserr::kWriteFault);
  const size_t before = errors_.count();
  DBCLOSEAREA();
  // The close must report a failed sync through the error handler, not swallow it.
  ASSERT_GT(errors_.count(), before) << "a failed sync at close went unreported";
  ExpectLastError(errors_, gen::kWrite, 1011);
  EXPECT_EQ(errors_.last().os_code, platform::oserr::kWriteFault);
  // The area is released even though its sync failed.
  EXPECT_TRUE(OpenWorkAreas().empty());
}

TEST_F(DbfRecordsTest, FlushSyncsAndWritesTheHeader) {
  Make(1);
  platform::FaultEnv env(platform::SystemEnv());
  platform::ScopedDefaultEnv scoped(&env);
  ASSERT_TRUE(Use(Path("T.DBF"), false));
  ASSERT_TRUE(DBAPPEND());
  env.ResetCounts();
  DBCOMMIT();
  // One commit both syncs and writes the header with the new count of 2.
  EXPECT_EQ(env.Count(platform::FaultOp::kSync), 1);
  EXPECT_EQ(HeaderRecordCount(ReadFileBytes(Path("T.DBF"))), 2u);
  env.ResetCounts();
  DBCOMMIT();  // nothing changed since
  EXPECT_EQ(env.Count(platform::FaultOp::kSync), 0);
  EXPECT_EQ(env.Count(platform::FaultOp::kWrite), 0);
}

}  // namespace
}  // namespace dbs::test
