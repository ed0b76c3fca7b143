// dbtool on damaged files: every command, fed a table whose DBF, FPT, DBT or
// CDX file was truncated, overwritten with random bytes or given oversized
// values and lengths, ends by itself with exit code 0 or 1 (never a signal,
// never a hang), says what went wrong on standard error when it fails, and
// leaves every file as it was when the command only reads. Damage that shows
// when the table is opened (or when the damaged part is read) must fail.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using dbs::test::MakeTempDirectory;
using dbs::test::ProgramResult;
using dbs::test::RunProgram;

namespace {

using Bytes = std::string;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(b.data(), static_cast<std::streamsize>(b.size()));
}

using ToolResult = ProgramResult;

// Seconds a single command may take before it counts as hanging (generous
// for the sanitizer build).
constexpr unsigned kTimeoutSeconds = 60;

// Runs dbtool with `args` and `input` on standard input; a command that
// hangs is ended after kTimeoutSeconds.
ToolResult Dbtool(const std::vector<std::string>& args, const std::string& input) {
  return RunProgram(DBS_DBTOOL, args, input, kTimeoutSeconds);
}

// ---------------------------------------------------------------- damage

using Damage = std::function<Bytes(const Bytes&)>;

Damage Cut(size_t n) {
  return [n](const Bytes& b) { return b.substr(0, std::min(n, b.size())); };
}
Damage CutFromEnd(size_t n) {
  return [n](const Bytes& b) { return b.substr(0, b.size() > n ? b.size() - n : 0); };
}
Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}
// The whole file replaced by random bytes of the same length.
Damage Random(uint32_t seed) {
  return [seed](const Bytes& b) { return RandomBytes(b.size(), seed); };
}
// 256 KiB of random bytes after the end.
Damage Appended(uint32_t seed) {
  return [seed](const Bytes& b) { return b + RandomBytes(256 * 1024, seed); };
}
Damage Poke(size_t at, Bytes bytes) {
  return [at, bytes](const Bytes& b) {
    Bytes s = b;
    if (at + bytes.size() <= s.size()) s.replace(at, bytes.size(), bytes);
    return s;
  };
}
Bytes Raw(std::initializer_list<int> v) {
  Bytes s;
  for (int c : v) s.push_back(static_cast<char>(c));
  return s;
}

// ---------------------------------------------------------------- commands

struct Command {
  const char* name;
  std::vector<std::string> args;  // "@" stands for the table
  bool reads_only;
  const char* input;
};

std::vector<Command> Commands(bool with_verify) {
  std::vector<Command> c = {
      {"info", {"info", "@"}, true, ""},
      {"dump", {"dump", "@"}, true, ""},
      {"dump --order", {"dump", "@", "--order", "NAME"}, true, ""},
      {"append", {"append", "@"}, false, "{\"NAME\":\"Neu\"}\n"},
      {"update", {"update", "@", "1"}, false, "{\"NAME\":\"Anders\"}"},
      {"delete", {"delete", "@", "1"}, false, ""},
      {"recall", {"recall", "@", "1"}, false, ""},
      {"pack", {"pack", "@"}, false, ""},
      {"zap", {"zap", "@"}, false, ""},
      {"index", {"index", "@", "NEU", "NAME"}, false, ""},
      {"seek", {"seek", "@", "NAME", "ABEL"}, true, ""},
  };
  if (with_verify) c.push_back({"verify", {"verify", "@"}, true, ""});
  return c;
}

// ---------------------------------------------------------------- cases

constexpr const char* kAll = "*";

struct Case {
  const char* name;
  const char* table;   // "T.dbf" (FPT memos, CDX index) or "N.dbf" (DBT memos)
  const char* target;  // the damaged file
  Damage damage;
  // Commands that must fail: kAll for damage every open finds, else a list.
  std::set<std::string> must_fail;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> Cases() {
  const std::set<std::string> all = {kAll};
  const std::set<std::string> none;
  const std::set<std::string> memo_readers = {"dump", "dump --order", "pack"};
  // Commands that read the tag's pages (the others only need its header).
  const std::set<std::string> tag_readers = {"dump --order", "seek", "verify", "append", "update"};
  return {
      // DBF: header and descriptors.
      {"DbfEmpty", "T.dbf", "T.dbf", Cut(0), all},
      {"DbfOneByte", "T.dbf", "T.dbf", Cut(1), all},
      {"DbfShortHeader", "T.dbf", "T.dbf", Cut(20), all},
      {"DbfCutInDescriptors", "T.dbf", "T.dbf", Cut(80), all},
      {"DbfRandom", "T.dbf", "T.dbf", Random(1), all},
      {"DbfUnknownVersion", "T.dbf", "T.dbf", Poke(0, Raw({0x7E})), all},
      {"DbfHeaderLengthBeyondFile", "T.dbf", "T.dbf", Poke(8, Raw({0xFF, 0xFF})), all},
      {"DbfHeaderLengthZero", "T.dbf", "T.dbf", Poke(8, Raw({0, 0})), all},
      {"DbfFieldTypeUnknown", "T.dbf", "T.dbf", Poke(32 + 11, Raw({'?'})), all},
      // The record count and length in the header are not used on open (the
      // count comes from the file size), so these read as far as they can.
      {"DbfRecordCountHuge", "T.dbf", "T.dbf", Poke(4, Raw({0xFF, 0xFF, 0xFF, 0x7F})), none},
      {"DbfRecordLengthHuge", "T.dbf", "T.dbf", Poke(10, Raw({0xFF, 0xFF})), none},
      {"DbfFieldLengthHuge", "T.dbf", "T.dbf", Poke(32 + 16, Raw({0xFF})), none},
      {"DbfCutInLastRecord", "T.dbf", "T.dbf", CutFromEnd(10), none},
      // Descriptors complete, terminator and records cut off: an empty table.
      {"DbfCutAfterDescriptors", "T.dbf", "T.dbf", Cut(192), none},
      {"DbfAppendedGarbage", "T.dbf", "T.dbf", Appended(2), none},
      // FPT: header and memo blocks.
      {"FptEmpty", "T.dbf", "T.fpt", Cut(0), all},
      {"FptShortHeader", "T.dbf", "T.fpt", Cut(40), all},
      {"FptBlockSizeZero", "T.dbf", "T.fpt", Poke(6, Raw({0, 0})), all},
      {"FptCutInMemos", "T.dbf", "T.fpt", CutFromEnd(1300), memo_readers},
      {"FptMemoLengthHuge", "T.dbf", "T.fpt", Poke(1024 + 4, Raw({0x7F, 0xFF, 0xFF, 0xFF})), memo_readers},
      {"FptNextFreeHuge", "T.dbf", "T.fpt", Poke(0, Raw({0xFF, 0xFF, 0xFF, 0xF0})), none},
      {"FptRandom", "T.dbf", "T.fpt", Random(3), none},
      {"FptAppendedGarbage", "T.dbf", "T.fpt", Appended(4), none},
      // CDX (as this engine writes a bag with one tag): file header at 0,
      // directory root leaf at 1024, tag header at 1536, tag root leaf at 2560.
      {"CdxEmpty", "T.dbf", "T.cdx", Cut(0), all},
      {"CdxShortHeader", "T.dbf", "T.cdx", Cut(40), all},
      {"CdxCutAfterHeader", "T.dbf", "T.cdx", Cut(1536), all},
      {"CdxRandom", "T.dbf", "T.cdx", Random(5), all},
      {"CdxRootBeyondFile", "T.dbf", "T.cdx", Poke(0, Raw({0, 0, 0x10, 0})), all},
      {"CdxKeyLengthHuge", "T.dbf", "T.cdx", Poke(12, Raw({0xFF, 0})), all},
      {"CdxDirectoryKeyCountHuge", "T.dbf", "T.cdx", Poke(1024 + 2, Raw({0x50, 0})), all},
      {"CdxTagRootBeyondFile", "T.dbf", "T.cdx", Poke(1536, Raw({0, 0, 0x10, 0})), all},
      {"CdxTagKeyLengthHuge", "T.dbf", "T.cdx", Poke(1536 + 12, Raw({0xFF, 0})), all},
      {"CdxTagKeyTextBad", "T.dbf", "T.cdx", Poke(2048, "UPPER((NAME"), all},
      {"CdxPageAttributeBad", "T.dbf", "T.cdx", Poke(2560, Raw({0xFF, 0})), tag_readers},
      {"CdxLeafKeyCountHuge", "T.dbf", "T.cdx", Poke(2560 + 2, Raw({0x50, 0})), tag_readers},
      {"CdxLastPageCut", "T.dbf", "T.cdx", CutFromEnd(1), tag_readers},
      {"CdxAppendedGarbage", "T.dbf", "T.cdx", Appended(6), none},
      // DBT: the header is not read on open; memos end at 0x1A or the file end.
      {"DbtEmpty", "N.dbf", "N.dbt", Cut(0), {"dump", "pack"}},
      {"DbtCutInHeader", "N.dbf", "N.dbt", Cut(40), {"dump", "pack"}},
      {"DbtNextFreeHuge", "N.dbf", "N.dbt", Poke(0, Raw({0xF0, 0xFF, 0xFF, 0xFF})), none},
      {"DbtRandom", "N.dbf", "N.dbt", Random(7), none},
      {"DbtAppendedGarbage", "N.dbf", "N.dbt", Appended(8), none},
      {"NtxTableRandom", "N.dbf", "N.dbf", Random(9), all},
  };
}

// ---------------------------------------------------------------- fixture

class DbtoolBadFilesTest : public ::testing::TestWithParam<Case> {
 public:
  static void SetUpTestSuite() {
    root_ = MakeTempDirectory("dbs-badfiles-");
    base_ = root_ / "base";
    fs::create_directories(base_);
    const std::string t = (base_ / "T.dbf").string();
    const std::string n = (base_ / "N.dbf").string();
    auto ok = [](const ToolResult& r) { return r.exited && r.code == 0; };
    ASSERT_TRUE(ok(Dbtool({"create", t, "--field", "NAME,C,10", "--field", "NUM,N,6,2", "--field", "DAT,D,8",
                                 "--field", "FLAG,L,1", "--field", "NOTE,M,10"},
                          "")));
    std::string lines;
    const char* names[] = {"Abel", "Zander", "Kunz", "M\xc3\xbcller", "Bert"};
    for (int i = 0; i < 5; ++i) {
      lines += "{\"NAME\":\"" + std::string(names[i]) + "\",\"NUM\":" + std::to_string(i * 3) + ",\"DAT\":\"2024010" +
               std::to_string(i + 1) + "\",\"FLAG\":" + (i % 2 ? "true" : "false") + ",\"NOTE\":\"" +
               std::string(static_cast<size_t>(i * 150 + 20), static_cast<char>('a' + i)) + "\"}\n";
    }
    ASSERT_TRUE(ok(Dbtool({"append", t}, lines)));
    ASSERT_TRUE(ok(Dbtool({"delete", t, "3"}, "")));
    ASSERT_TRUE(ok(Dbtool({"index", t, "NAME", "UPPER(NAME)"}, "")));
    ASSERT_TRUE(ok(Dbtool({"create", n, "--driver", "DBFNTX", "--field", "NAME,C,10", "--field", "NOTE,M,10"}, "")));
    ASSERT_TRUE(ok(Dbtool({"append", n}, "{\"NAME\":\"a\",\"NOTE\":\"first memo\"}\n"
                                               "{\"NAME\":\"b\",\"NOTE\":\"" + std::string(900, 'x') + "\"}\n")));
    for (const char* f : {"T.dbf", "T.fpt", "T.cdx", "N.dbf", "N.dbt"}) ASSERT_TRUE(fs::exists(base_ / f)) << f;
    with_verify_ = Dbtool({"--help"}, "").out.find("verify") != std::string::npos;
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }

 protected:
  static std::map<std::string, Bytes> Snapshot(const fs::path& dir) {
    std::map<std::string, Bytes> m;
    for (const auto& e : fs::directory_iterator(dir)) m[e.path().filename().string()] = ReadAll(e.path());
    return m;
  }

  static fs::path root_;
  static fs::path base_;
  static bool with_verify_;
};

fs::path DbtoolBadFilesTest::root_;
fs::path DbtoolBadFilesTest::base_;
bool DbtoolBadFilesTest::with_verify_ = false;

TEST_P(DbtoolBadFilesTest, EveryCommandEndsCleanly) {
  const Case& c = GetParam();
  const Bytes damaged = c.damage(ReadAll(base_ / c.target));
  ASSERT_NE(damaged, ReadAll(base_ / c.target));
  const fs::path work = root_ / c.name;
  for (const Command& cmd : Commands(with_verify_)) {
    SCOPED_TRACE(cmd.name);
    fs::remove_all(work);
    fs::copy(base_, work);
    WriteAll(work / c.target, damaged);
    const auto before = Snapshot(work);
    std::vector<std::string> args;
    for (const std::string& a : cmd.args) args.push_back(a == "@" ? (work / c.table).string() : a);
    const ToolResult r = Dbtool(args, cmd.input);

    ASSERT_TRUE(r.exited) << r.Describe() << "\n" << r.err;
    EXPECT_TRUE(r.code == 0 || r.code == 1) << r.Describe() << "\n" << r.err;
    if (r.code != 0) {
      // dbtool's own messages, or the engine's for an index it cannot go on with.
      EXPECT_TRUE(r.err.find("dbtool: ") != std::string::npos || r.err.find("Unrecoverable error ") == 0)
          << "no message on standard error: " << r.err;
    }
    if (c.must_fail.count(kAll) || c.must_fail.count(cmd.name)) {
      EXPECT_EQ(r.code, 1) << "damage not reported\n" << r.out.substr(0, 400) << r.err;
    }
    if (cmd.reads_only) {
      EXPECT_TRUE(Snapshot(work) == before) << "a reading command changed the files";
    }
  }
  fs::remove_all(work);
}

INSTANTIATE_TEST_SUITE_P(Damage, DbtoolBadFilesTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- the application's commands

// The maintenance commands on a demo data directory whose FAKTURA table (or
// its KONVERT source) is damaged. Each ends by itself with 0 or 1 and a
// message; whatever they do, the table's data files stay as they were when
// the command fails, the KONVERT sources are never changed, and the commands
// that only look change nothing at all.
struct AppCase {
  const char* name;
  const char* target;  // path inside the data directory
  Damage damage;
};

void PrintTo(const AppCase& c, std::ostream* os) { *os << c.name; }

std::vector<AppCase> AppCases() {
  return {
      {"DbfEmpty", "FAKTURA.DBF", Cut(0)},
      {"DbfCutInDescriptors", "FAKTURA.DBF", Cut(2000)},
      {"DbfCutInRecords", "FAKTURA.DBF", CutFromEnd(1500)},
      {"DbfRandom", "FAKTURA.DBF", Random(11)},
      {"DbfRecordCountHuge", "FAKTURA.DBF", Poke(4, Raw({0xFF, 0xFF, 0xFF, 0x7F}))},
      {"DbfAppendedGarbage", "FAKTURA.DBF", Appended(12)},
      {"FptEmpty", "FAKTURA.fpt", Cut(0)},
      {"FptRandom", "FAKTURA.fpt", Random(13)},
      {"FptMemoLengthHuge", "FAKTURA.fpt", Poke(512 + 4, Raw({0x7F, 0xFF, 0xFF, 0xFF}))},
      {"CdxRandom", "FAKTURA.cdx", Random(14)},
      {"CdxCutAfterHeader", "FAKTURA.cdx", Cut(1536)},
      {"SourceDbfRandom", "KONVERT/FAKTURA.DBF", Random(15)},
      {"SourceDbfCut", "KONVERT/FAKTURA.DBF", CutFromEnd(3000)},
      {"SourceDbtRandom", "KONVERT/FAKTURA.dbt", Random(16)},
      {"SourceDbtEmpty", "KONVERT/FAKTURA.dbt", Cut(0)},
  };
}

class DbtoolBadAppFilesTest : public ::testing::TestWithParam<AppCase> {
 public:
  static void SetUpTestSuite() {
    root_ = MakeTempDirectory("dbs-badapp-");
    base_ = root_ / "base";
    const ToolResult r = Dbtool({"demo", base_.string(), "--records", "6", "--cdx", "fresh", "--no-backup"}, "");
    ASSERT_TRUE(r.exited && r.code == 0) << r.err;
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }

 protected:
  static std::map<std::string, Bytes> Everything(const fs::path& dir) {
    std::map<std::string, Bytes> m;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (e.is_regular_file()) m[fs::relative(e.path(), dir).generic_string()] = ReadAll(e.path());
    }
    return m;
  }

  static fs::path root_;
  static fs::path base_;
};

fs::path DbtoolBadAppFilesTest::root_;
fs::path DbtoolBadAppFilesTest::base_;

TEST_P(DbtoolBadAppFilesTest, EveryCommandEndsCleanlyAndKeepsTheData) {
  const AppCase& c = GetParam();
  const Bytes damaged = c.damage(ReadAll(base_ / c.target));
  ASSERT_NE(damaged, ReadAll(base_ / c.target));
  const fs::path work = root_ / c.name;
  struct AppCommand {
    std::vector<std::string> args;  // "@" stands for the data directory
    bool reads_only;
  };
  const std::vector<AppCommand> commands = {
      {{"fields", "@", "FAKTURA"}, true},
      {{"check", "@"}, true},
      {{"reindex", "@", "FAKTURA", "--yes"}, false},
      {{"adjust", "@", "FAKTURA", "--yes"}, false},
      {{"convert", "@", "FAKTURA", "--yes"}, false},
  };
  const std::set<std::string> data_files = {"FAKTURA.DBF", "FAKTURA.fpt"};
  const std::set<std::string> sources = {"KONVERT/FAKTURA.DBF", "KONVERT/FAKTURA.dbt"};
  for (const AppCommand& cmd : commands) {
    SCOPED_TRACE(cmd.args[0]);
    fs::remove_all(work);
    fs::copy(base_, work, fs::copy_options::recursive);
    WriteAll(work / c.target, damaged);
    const auto before = Everything(work);
    std::vector<std::string> args;
    for (const std::string& a : cmd.args) args.push_back(a == "@" ? work.string() : a);
    const ToolResult r = Dbtool(args, "");

    ASSERT_TRUE(r.exited) << r.Describe() << "\n" << r.err;
    EXPECT_TRUE(r.code == 0 || r.code == 1) << r.Describe() << "\n" << r.err;
    if (r.code != 0) {
      EXPECT_FALSE(r.err.empty() && r.out.empty()) << "failed without a word";
    }
    const auto after = Everything(work);
    if (cmd.reads_only) {
      EXPECT_TRUE(after == before) << "a reading command changed the files";
    }
    if (r.code != 0 && cmd.args[0] != "convert") {
      for (const std::string& n : data_files) {
        const Bytes now = after.count(n) ? after.at(n) : Bytes("<missing>");
        const Bytes then = before.count(n) ? before.at(n) : Bytes("<missing>");
        EXPECT_TRUE(now == then) << "a failed command changed " << n;
      }
    }
    for (const std::string& src : sources) EXPECT_EQ(after.at(src), before.at(src)) << src << " changed";
  }
  fs::remove_all(work);
}

INSTANTIATE_TEST_SUITE_P(Damage, DbtoolBadAppFilesTest, ::testing::ValuesIn(AppCases()),
                         [](const ::testing::TestParamInfo<AppCase>& i) { return std::string(i.param.name); });

}  // namespace
