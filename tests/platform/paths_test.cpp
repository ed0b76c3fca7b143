// File-name helpers on the names the data directory is addressed with:
// Linux paths, and on Windows drive letters, UNC names and both slashes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/env.h"
#include "platform/paths.h"
#include "tests/support/temp_dir.h"

namespace dbs::platform {
namespace {

struct PathCase {
  const char* path;
  const char* dir;
  const char* base;
  const char* ext;
};

TEST(PathsTest, DirectoryBaseNameAndExtension) {
  const PathCase cases[] = {
      {"/srv/daten/FAKTURA.DBF", "/srv/daten", "FAKTURA.DBF", ".DBF"},
      {"FAKTURA.DBF", "", "FAKTURA.DBF", ".DBF"},
      {"/FAKTURA", "/", "FAKTURA", ""},
      {"daten/.hidden", "daten", ".hidden", ""},
      {"daten.alt/FAKTURA", "daten.alt", "FAKTURA", ""},
#ifdef _WIN32
      {"C:\\Daten\\FAKTURA.DBF", "C:\\Daten", "FAKTURA.DBF", ".DBF"},
      {"C:/Daten/FAKTURA.cdx", "C:/Daten", "FAKTURA.cdx", ".cdx"},
      {"C:\\Daten/KONVERT\\PRODUKT.DBT", "C:\\Daten/KONVERT", "PRODUKT.DBT", ".DBT"},
      {"\\\\server\\share\\daten\\K_PROD.FPT", "\\\\server\\share\\daten", "K_PROD.FPT", ".FPT"},
      {"//server/share/FAKTURA.DBF", "//server/share", "FAKTURA.DBF", ".DBF"},
#else
      // On Linux a backslash belongs to the name.
      {"/srv/a\\b.DBF", "/srv", "a\\b.DBF", ".DBF"},
#endif
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DirName(c.path), c.dir);
    EXPECT_EQ(BaseName(c.path), c.base);
    EXPECT_EQ(Extension(c.path), c.ext);
    EXPECT_EQ(JoinPath(DirName(c.path), BaseName(c.path)).size(), std::string(c.path).size());
  }
  EXPECT_EQ(ReplaceExtension("C:\\Daten\\FAKTURA.DBF", ".CDX"), "C:\\Daten\\FAKTURA.CDX");
#ifdef _WIN32
  EXPECT_EQ(JoinPath("C:\\Daten\\", "X.DBF"), "C:\\Daten\\X.DBF");
  EXPECT_EQ(JoinPath("\\\\server\\share", "X.DBF"), "\\\\server\\share/X.DBF");
#endif
}

#ifdef _WIN32
// One file reached through every spelling Windows takes: backslashes,
// slashes, both mixed, another letter case, and the long-path prefix.
TEST(PathsTest, WindowsSpellingsReachTheSameFile) {
  test::TempDir dir;  // a drive-letter path such as C:\users\...\Temp\dbs-test-1
  ASSERT_GE(dir.path().size(), 3u);
  ASSERT_EQ(dir.path()[1], ':') << dir.path();
  std::string back = dir.path();
  for (char& c : back)
    if (c == '/') c = '\\';
  std::string fwd = back;
  for (char& c : fwd)
    if (c == '\\') c = '/';
  test::WriteFileBytes(back + "\\Faktura.DBF", "data");
  Env* env = SystemEnv();
  for (const std::string& p : {back + "\\Faktura.DBF", fwd + "/FAKTURA.dbf", back + "/faktura.DBF",
                               "\\\\?\\" + back + "\\FAKTURA.DBF"}) {
    SCOPED_TRACE(p);
    EXPECT_TRUE(env->Exists(p));
    std::unique_ptr<File> f;
    OpenOptions o;
    ASSERT_TRUE(env->Open(p, o, &f).ok());
    char buf[4];
    ASSERT_TRUE(f->ReadExact(0, buf, 4).ok());
    EXPECT_EQ(std::string(buf, 4), "data");
  }
}
#endif

}  // namespace
}  // namespace dbs::platform
