#include "fuzz/harness.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "engine/cdx/cdx_area.h"
#include "engine/cdx/cdx_fatal.h"
#include "engine/core/date.h"
#include "engine/core/settings.h"
#include "engine/workarea/api.h"
#include "platform/process.h"

namespace dbs::fuzz {

namespace {

uint64_t g_errors = 0;

// Answers "default", or a nil substitute where only that is allowed (an
// unknown name in an expression), so that the work goes on as far as it
// can; never "retry". Where neither is allowed, Raise ends the program
// through the termination hook (an exception here).
class QuietHandler final : public ErrorHandler {
 public:
  ErrorAnswer Handle(const ErrorRecord& e) override {
    ++g_errors;
    if (!e.can_default && e.can_substitute) return ErrorAnswer::Substitute(Value());
    return ErrorAnswer::Default();
  }
};

std::string& DirRef() {
  static std::string dir;
  return dir;
}

void RemoveDir() {
  const std::string& d = DirRef();
  if (d.empty()) return;
  // Only files the targets wrote lie in it.
  std::string cmd = "rm -rf '" + d + "'";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "fuzz: could not remove %s\n", d.c_str());
}

}  // namespace

void Init() {
  static bool done = false;
  if (done) return;
  done = true;
  struct stat st;
  std::string base = (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode)) ? "/dev/shm" : "/tmp";
  std::string pattern = base + "/dbs-fuzz-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) {
    std::perror("fuzz: mkdtemp");
    std::abort();
  }
  DirRef() = buf.data();
  std::atexit(RemoveDir);

  static QuietHandler handler;
  SetErrorHandler(&handler);
  platform::SetTerminateHook([](int code) { throw Terminated{code}; });
  cdx::SetUnrecoverableHook([](const cdx::UnrecoverableError&) {});
  // Nothing here needs to reach the disk.
  GetSettings().hard_commit = false;
}

const std::string& Dir() { return DirRef(); }
std::string PathOf(const std::string& name) { return DirRef() + "/" + name; }

void WriteFile(const std::string& name, const uint8_t* data, size_t size) {
  std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) {
    std::fprintf(stderr, "fuzz: cannot write %s\n", PathOf(name).c_str());
    std::abort();
  }
}

void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) { WriteFile(name, bytes.data(), bytes.size()); }

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void RemoveFile(const std::string& name) { ::unlink(PathOf(name).c_str()); }

uint64_t ErrorCount() { return g_errors; }

void CloseAll() {
  for (int attempt = 0; attempt < 3; ++attempt) {
    try {
      for (WorkArea* wa : OpenWorkAreas()) {
        auto* cdx = dynamic_cast<CdxArea*>(wa);
        if (!cdx) continue;
        for (const CdxArea::OpenBag& ob : cdx->bags()) {
          while (ob.bag->read_locks() > 0) ob.bag->UnlockRead();
          // A write lock is never taken on the read-only opens of the targets.
          Check(ob.bag->write_locks() == 0, "write lock left on a read-only bag");
        }
      }
      DBCLOSEALL();
      return;
    } catch (const Terminated&) {
      // Closing ran into the same damage once more; the next round finds
      // the areas that are still open.
    }
  }
  Check(OpenWorkAreas().empty(), "work areas cannot be closed");
}

void Check(bool cond, const char* what) {
  if (cond) return;
  std::fprintf(stderr, "fuzz: check failed: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

void CreateFixedTable(const std::string& path) {
  std::vector<FieldSpec> fields = {
      {"NAME", "C", 10, 0}, {"NUM", "N", 6, 2}, {"DAT", "D", 8, 0}, {"FLAG", "L", 1, 0}, {"NOTE", "M", 10, 0}};
  Check(DBCREATE(path, fields, "DBFCDX"), "create the fixed table");
  Check(DBUSEAREA(true, "DBFCDX", path, "FIX", false, false), "open the fixed table");
  static const char* const kNames[] = {"M\xfcller", "Abel", "Zander", "abel", "", "Abel", "\xc4rger", "Kunz",
                                       "B",         "ZZZ",  "Mayer",  "1234"};
  for (int i = 0; i < 12; ++i) {
    Check(DBAPPEND(), "append to the fixed table");
    FIELDPUT(1, Value::Char(kNames[i]));
    FIELDPUT(2, Value::Number((i * 37 % 23) - 7.25, 6, 2));
    FIELDPUT(3, Value::Date(i % 4 == 0 ? 0 : JulianFromDtos("20240101") + i * 11));
    FIELDPUT(4, Value::Logical(i % 3 == 0));
    FIELDPUT(5, Value::Char(std::string(static_cast<size_t>(i * 13), static_cast<char>('a' + i)), true));
    if (i == 5) DBDELETE();
  }
  DBCLOSEAREA();
}

}  // namespace dbs::fuzz
