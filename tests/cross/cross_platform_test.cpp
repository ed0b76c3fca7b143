// Linux and Windows programs on one shared table, as Windows clients of a
// Samba server share it with Linux ones: dbtool (Linux) against dbtool.exe
// under wine. wine turns LockFileEx into POSIX record locks, which conflict
// with the OFD locks of the Linux build, so the record, header and index
// locks keep the two systems apart just as they keep two Linux programs apart.
// Share modes are not shared (wine keeps its own), so every open here is shared.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace dbs::test {
namespace {

using json = nlohmann::json;

enum class Side { kLinux, kWindows };

const char* Name(Side s) { return s == Side::kLinux ? "Linux" : "Windows"; }

std::vector<std::string> Prefixed(const std::string& exe, const std::vector<std::string>& args) {
  std::vector<std::string> all{exe};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

// The command that runs `linux_exe` or `windows_exe` with `args` on `side`.
std::pair<std::string, std::vector<std::string>> Command(Side side, const char* linux_exe, const char* windows_exe,
                                                         const std::vector<std::string>& args) {
  if (side == Side::kLinux) return {linux_exe, args};
  return {DBS_WINE_RUN, Prefixed(windows_exe, args)};
}

ProgramResult Dbtool(Side side, const std::vector<std::string>& args, const std::string& input = "") {
  auto [exe, all] = Command(side, DBS_DBTOOL, DBS_WINDOWS_DBTOOL, args);
  return RunProgram(exe, all, input, 300);
}

std::vector<json> JsonLines(const std::string& s) {
  std::vector<json> v;
  std::istringstream in(s);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line != "\r") v.push_back(json::parse(line));
  return v;
}

// Waits until `path` exists; false after two minutes (a program under wine
// starts slowly on a loaded machine). Polls without sleeping, as the other
// tests that wait for another process do.
bool AppearsSoon(const std::string& path) {
  std::time_t deadline = std::time(nullptr) + 120;
  while (!FileExists(path))
    if (std::time(nullptr) > deadline) return false;
  return true;
}

// Another program holds the record lock of one record until released.
class LockHolder {
 public:
  LockHolder(Side side, const TempDir& dir, const std::string& table, int recno)
      : ready_(dir.File(std::string("ready-") + Name(side))), release_(dir.File(std::string("release-") + Name(side))) {
    auto [exe, all] =
        Command(side, DBS_LOCK_HOLDER, DBS_WINDOWS_LOCK_HOLDER, {table, std::to_string(recno), ready_, release_});
    program_ = std::make_unique<RunningProgram>(exe, all, "", 300);
  }
  bool Ready() const { return AppearsSoon(ready_); }
  ProgramResult Release() {
    WriteFileBytes(release_, "");
    return program_->Wait();
  }

 private:
  std::string ready_, release_;
  std::unique_ptr<RunningProgram> program_;
};

class CrossPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table_ = dir_.File("KUNDEN.DBF");
    ASSERT_TRUE(Dbtool(Side::kLinux, {"create", table_, "--field", "NAME,C,12", "--field", "NR,N,6,0", "--field",
                                      "NOTE,M,10"})
                    .ok());
    std::string lines;
    for (int i = 1; i <= 8; ++i)
      lines += "{\"NAME\":\"Kunde " + std::to_string(i) + "\",\"NR\":" + std::to_string(i) + "}\n";
    ASSERT_TRUE(Dbtool(Side::kLinux, {"append", table_}, lines).ok());
    ASSERT_TRUE(Dbtool(Side::kLinux, {"index", table_, "NAME", "UPPER(NAME)"}).ok());
    ASSERT_TRUE(Dbtool(Side::kLinux, {"index", table_, "NR", "NR"}).ok());
  }

  // The tables' files, to show that a refused command changed nothing.
  std::string Files() const {
    return ReadFileBytes(table_) + ReadFileBytes(dir_.File("KUNDEN.cdx")) + ReadFileBytes(dir_.File("KUNDEN.fpt"));
  }

  void ExpectVerified(Side side) {
    ProgramResult v = Dbtool(side, {"verify", table_});
    EXPECT_TRUE(v.ok()) << Name(side) << " verify: " << v.out << v.Describe();
  }

  TempDir dir_;
  std::string table_;
};

struct LockCase {
  Side holder;
  Side writer;
};

// One side holds the record lock of record 5; the other side's shared
// update of that record is refused with the lock message and changes
// nothing. After the release it goes through, and the first side sees it.
TEST_F(CrossPlatformTest, RecordLockKeepsTheOtherSystemOut) {
  for (LockCase c : {LockCase{Side::kLinux, Side::kWindows}, LockCase{Side::kWindows, Side::kLinux}}) {
    SCOPED_TRACE(std::string(Name(c.holder)) + " holds, " + Name(c.writer) + " writes");
    const std::string name = std::string("Neu ") + Name(c.writer);
    LockHolder holder(c.holder, dir_, table_, 5);
    ASSERT_TRUE(holder.Ready());
    const std::string before = Files();
    ProgramResult refused = Dbtool(c.writer, {"update", table_, "5", "--shared"}, "{\"NAME\":\"" + name + "\"}");
    EXPECT_EQ(refused.code, 1) << refused.Describe();
    EXPECT_NE(refused.err.find("record 5 is locked by another user"), std::string::npos) << refused.err;
    EXPECT_EQ(Files(), before);
    // Other records stay free.
    EXPECT_TRUE(Dbtool(c.writer, {"update", table_, "4", "--shared"}, "{\"NR\":40}").ok());
    ProgramResult released = holder.Release();
    ASSERT_TRUE(released.ok()) << released.Describe();

    ProgramResult done = Dbtool(c.writer, {"update", table_, "5", "--shared"}, "{\"NAME\":\"" + name + "\"}");
    ASSERT_TRUE(done.ok()) << done.Describe();
    std::vector<json> rows = JsonLines(Dbtool(c.holder, {"dump", table_}).out);
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[4]["NAME"], name + std::string(12 - name.size(), ' '));
    EXPECT_EQ(rows[3]["NR"], 40);
    std::vector<json> by_name = JsonLines(Dbtool(c.holder, {"dump", table_, "--order", "NAME"}).out);
    ASSERT_EQ(by_name.size(), 8u);
    EXPECT_EQ(by_name.back()["_recno"], 5) << "the NAME tag follows the change";
    ExpectVerified(c.holder);
  }
}

// Appends `count` records named after `side` to `table` with one shared
// dbtool append; returns their record numbers as the tool printed them.
std::vector<std::string> WriterSteps(Side side, const std::string& table, int count, ProgramResult* appended) {
  const std::string who = Name(side);
  std::string lines;
  for (int i = 0; i < count; ++i)
    lines += "{\"NAME\":\"" + who + " " + std::to_string(i) + "\",\"NR\":" + std::to_string(1000 + i) + "}\n";
  *appended = Dbtool(side, {"append", table, "--shared"}, lines);
  std::vector<std::string> recnos;
  std::istringstream in(appended->out);
  for (std::string r; std::getline(in, r);)
    if (!r.empty()) recnos.push_back(r.back() == '\r' ? r.substr(0, r.size() - 1) : r);
  return recnos;
}

// Appends, then changes the keyed fields of every other new record, each
// change one shared dbtool update: the name becomes "L-" or "W-" and the
// record number, the number the record number. 0 when every step worked.
int RunWriter(Side side, const std::string& table, int count) {
  ProgramResult appended;
  std::vector<std::string> recnos = WriterSteps(side, table, count, &appended);
  if (!appended.ok() || static_cast<int>(recnos.size()) != count) return 2;
  for (size_t i = 0; i < recnos.size(); i += 2) {
    std::string name = std::string(Name(side)).substr(0, 1) + "-" + recnos[i];
    ProgramResult u = Dbtool(side, {"update", table, recnos[i], "--shared"},
                             "{\"NAME\":\"" + name + "\",\"NR\":" + recnos[i] + "}");
    if (!u.ok()) return 3;
  }
  return 0;
}

DBS_CHILD_MAIN(LinuxWriter) { return RunWriter(Side::kLinux, args[0], std::stoi(args[1])); }

// A Linux dbtool and a dbtool.exe append to one shared table and change
// keyed fields at the same time: nothing is lost and every tag verifies on
// both systems.
TEST_F(CrossPlatformTest, TwoSystemsWritingAtOnceLoseNothing) {
  constexpr int kEach = 12;
  ChildProcess linux_writer(LinuxWriter, {table_, std::to_string(kEach)});
  int windows = RunWriter(Side::kWindows, table_, kEach);
  ChildResult linux_done = linux_writer.Wait();
  ASSERT_EQ(windows, 0);
  ASSERT_TRUE(linux_done.ok()) << linux_done.Describe();

  std::vector<json> rows = JsonLines(Dbtool(Side::kLinux, {"dump", table_}).out);
  ASSERT_EQ(rows.size(), 8u + 2 * kEach);
  std::map<std::string, int> per_side;
  for (size_t i = 8; i < rows.size(); ++i) {
    std::string name = rows[i]["NAME"];
    int nr = rows[i]["NR"];
    int recno = rows[i]["_recno"];
    if (name[0] == 'L' || name[0] == 'W') {
      if (name[1] == '-') {  // changed: its name and number name its record
        EXPECT_EQ(name.substr(0, name.find(' ')), name.substr(0, 2) + std::to_string(recno));
        EXPECT_EQ(nr, recno);
      } else {
        EXPECT_GE(nr, 1000);
      }
      ++per_side[name.substr(0, 1)];
    }
  }
  EXPECT_EQ(per_side["L"], kEach);
  EXPECT_EQ(per_side["W"], kEach);
  // Every record is in each tag once, in order.
  for (const char* tag : {"NAME", "NR"}) {
    SCOPED_TRACE(tag);
    std::vector<json> ordered = JsonLines(Dbtool(Side::kWindows, {"dump", table_, "--order", tag}).out);
    ASSERT_EQ(ordered.size(), rows.size());
    std::set<int> seen;
    for (const json& r : ordered) seen.insert(r["_recno"].get<int>());
    EXPECT_EQ(seen.size(), rows.size());
  }
  ExpectVerified(Side::kLinux);
  ExpectVerified(Side::kWindows);
}

// The local date, to tell whether a test ran across midnight.
std::string Today() {
  std::time_t now = std::time(nullptr);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y%m%d", std::localtime(&now));
  return buf;
}

// The same commands with the same input write the same bytes on both
// systems: table, memo file and index.
TEST_F(CrossPlatformTest, BothSystemsWriteTheSameBytes) {
  const std::string day = Today();
  std::map<Side, std::map<std::string, std::string>> files;
  for (Side side : {Side::kLinux, Side::kWindows}) {
    SCOPED_TRACE(Name(side));
    TempDir d;
    const std::string t = d.File("PRODUKT.DBF");
    auto ok = [&](const std::vector<std::string>& args, const std::string& input = "") {
      ProgramResult r = Dbtool(side, args, input);
      EXPECT_TRUE(r.ok()) << args[0] << ": " << r.Describe();
    };
    ok({"create", t, "--field", "ARTNR,C,8", "--field", "BEZ,C,30", "--field", "PREIS,N,10,2", "--field", "AB,D",
        "--field", "AKTIV,L", "--field", "TEXT,M,10"});
    std::string lines;
    for (int i = 0; i < 40; ++i) {
      lines += "{\"ARTNR\":\"A" + std::to_string(1000 + i * 7 % 40) + "\",\"BEZ\":\"Gr\u00f6\u00dfe " + std::to_string(i) +
               "\",\"PREIS\":" + std::to_string(i * 3.25) + ",\"AB\":\"202401" + std::to_string(10 + i % 18) +
               "\",\"AKTIV\":" + (i % 3 ? "true" : "false") + ",\"TEXT\":\"" + std::string(20 + i * 13, 'a' + i % 26) +
               "\"}\n";
    }
    ok({"append", t}, lines);
    ok({"index", t, "ARTNR", "ARTNR"});
    ok({"index", t, "BEZ", "UPPER(BEZ)", "--descending"});
    ok({"index", t, "PREIS", "STR(PREIS,10,2)+DTOS(AB)"});
    ok({"update", t, "7", "--shared"}, "{\"BEZ\":\"Ge\u00e4ndert\",\"TEXT\":\"" + std::string(300, 'z') + "\"}");
    ok({"delete", t, "3"});
    ok({"pack", t});
    for (const char* f : {"PRODUKT.DBF", "PRODUKT.fpt", "PRODUKT.cdx"}) files[side][f] = ReadFileBytes(d.File(f));
  }
  for (const auto& [name, linux_bytes] : files[Side::kLinux]) {
    SCOPED_TRACE(name);
    const std::string& windows_bytes = files[Side::kWindows][name];
    ASSERT_EQ(linux_bytes.size(), windows_bytes.size());
    if (name == "PRODUKT.DBF" && Today() != day) {
      // Bytes 1 to 3 hold the date of the last change: a run across midnight
      // gives each system its own day; everything else must still agree.
      EXPECT_EQ(linux_bytes.substr(4), windows_bytes.substr(4));
      EXPECT_EQ(linux_bytes[0], windows_bytes[0]);
    } else {
      EXPECT_TRUE(linux_bytes == windows_bytes) << "the files differ";
    }
  }
}

// The demo directory of one seed is the same on both systems, indexes
// included: its random numbers, dates and keys depend on nothing the
// systems do differently.
TEST_F(CrossPlatformTest, BothSystemsWriteTheSameDemoDirectory) {
  std::map<Side, std::map<std::string, std::string>> files;
  for (Side side : {Side::kLinux, Side::kWindows}) {
    SCOPED_TRACE(Name(side));
    TempDir d;
    const std::string data = d.File("daten");
    ProgramResult r = Dbtool(side, {"demo", data, "--records", "40", "--seed", "3", "--no-konvert", "--no-backup"});
    ASSERT_TRUE(r.ok()) << r.Describe();
    for (const auto& e : std::filesystem::directory_iterator(data)) {
      std::string bytes = ReadFileBytes(e.path().string());
      // Bytes 1 to 3 of a table hold the date of the last change.
      if (e.path().extension() == ".DBF" && bytes.size() > 4) bytes.replace(1, 3, "   ");
      files[side][e.path().filename().string()] = bytes;
    }
  }
  EXPECT_EQ(files[Side::kLinux].size(), 16u + 10u + 5u);  // tables, CDX, FPT
  for (const auto& [name, linux_bytes] : files[Side::kLinux]) {
    SCOPED_TRACE(name);
    ASSERT_EQ(files[Side::kWindows].count(name), 1u);
    EXPECT_TRUE(linux_bytes == files[Side::kWindows][name]) << "the files differ";
  }
}

}  // namespace
}  // namespace dbs::test
