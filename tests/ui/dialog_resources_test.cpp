// The dialog "INDEX" exists twice, once per toolkit: as a Designer file the
// Qt toolkit reads and as a dialog template windres compiles. Both must give
// the same dialog: size, font, and every control's id and place in dialog
// units. The bitmaps both name must be the 32 x 32, 24-bit files.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace dbs::test {
namespace {

using Place = std::array<int, 4>;  // x, y, width, height

const std::string kResources = std::string(DBS_SOURCE_DIR) + "/resources/";

// Control id -> place, from the Designer file; id 0 is the dialog.
std::map<int, Place> FromDesigner(const std::string& xml) {
  std::map<int, Place> out;
  const std::regex rect(R"(<rect><x>(\d+)</x><y>(\d+)</y><width>(\d+)</width><height>(\d+)</height></rect>)");
  const std::regex id(R"(controlId" stdset="0">\s*<number>(\d+)</number>)");
  // Each <widget ...> up to the next one holds one control.
  size_t at = xml.find("<widget");
  bool first = true;
  while (at != std::string::npos) {
    size_t next = xml.find("<widget", at + 1);
    std::string part = xml.substr(at, next == std::string::npos ? std::string::npos : next - at);
    std::smatch r, i;
    if (std::regex_search(part, r, rect)) {
      Place p{std::stoi(r[1]), std::stoi(r[2]), std::stoi(r[3]), std::stoi(r[4])};
      if (first)
        out[0] = p;
      else if (std::regex_search(part, i, id))
        out[std::stoi(i[1])] = p;
    }
    first = false;
    at = next;
  }
  return out;
}

std::string Trim(std::string s) {
  s.erase(0, s.find_first_not_of(" \t"));
  s.erase(s.find_last_not_of(" \t\r") + 1);
  return s;
}

// Control id -> place, from the resource script's dialog INDEX.
std::map<int, Place> FromScript(const std::string& rc) {
  std::map<int, Place> out;
  std::istringstream in(rc);
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    std::smatch m;
    if (std::regex_match(line, m, std::regex(R"(INDEX\s+DIALOG\s+(\d+),\s*(\d+),\s*(\d+),\s*(\d+))")))
      out[0] = {0, 0, std::stoi(m[3]), std::stoi(m[4])};
    if (line.rfind("CONTROL", 0) != 0) continue;
    // CONTROL "text", id, "class", style, x, y, width, height
    std::vector<std::string> f;
    std::string cell;
    std::istringstream cells(line);
    while (std::getline(cells, cell, ',')) f.push_back(Trim(cell));
    if (f.size() < 8) continue;
    size_t n = f.size();
    out[std::stoi(f[1])] = {std::stoi(f[n - 4]), std::stoi(f[n - 3]), std::stoi(f[n - 2]), std::stoi(f[n - 1])};
  }
  return out;
}

TEST(DialogResourcesTest, BothTemplatesOfIndexGiveTheSameDialog) {
  std::string ui = ReadFileBytes(kResources + "dialogs/INDEX.ui");
  std::string rc = ReadFileBytes(kResources + "dbservice.rc");
  std::map<int, Place> designer = FromDesigner(ui);
  std::map<int, Place> script = FromScript(rc);
  const std::map<int, Place> expected = {{0, {0, 0, 667, 412}},     {110, {4, 5, 457, 379}},
                                         {120, {466, 5, 156, 379}}, {130, {4, 391, 457, 14}},
                                         {140, {499, 393, 41, 12}}, {141, {544, 393, 45, 12}}};
  EXPECT_EQ(designer, expected);
  EXPECT_EQ(script, expected);
  EXPECT_NE(ui.find("<family>MS Sans Serif</family><pointsize>8</pointsize>"), std::string::npos);
  EXPECT_NE(rc.find("FONT 8, \"MS Sans Serif\""), std::string::npos);
  EXPECT_NE(rc.find("CONTROL \" Einzeln\", 140"), std::string::npos);
  EXPECT_NE(rc.find("CONTROL \" Komplett\", 141"), std::string::npos);
}

TEST(DialogResourcesTest, TheBitmapsAre32By32With24Bits) {
  std::string rc = ReadFileBytes(kResources + "dbservice.rc");
  std::string qrc = ReadFileBytes(kResources + "dbservice.qrc");
  for (const char* name : {"AKTUALIS_5", "INFO_5", "SERVICE_5", "NULL_5", "ENDE_5"}) {
    std::string file = std::string("bitmaps/") + name + ".bmp";
    EXPECT_NE(rc.find(std::string(name) + " ") , std::string::npos) << name;
    EXPECT_NE(rc.find("\"" + file + "\""), std::string::npos) << name;
    EXPECT_NE(qrc.find(file), std::string::npos) << name;
    std::string bmp = ReadFileBytes(kResources + file);
    ASSERT_GE(bmp.size(), 54u) << name;
    auto le = [&](size_t at, int n) {
      uint32_t v = 0;
      for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bmp[at + static_cast<size_t>(i)]);
      return v;
    };
    EXPECT_EQ(bmp.substr(0, 2), "BM") << name;
    EXPECT_EQ(le(18, 4), 32u) << name;
    EXPECT_EQ(le(22, 4), 32u) << name;
    EXPECT_EQ(le(28, 2), 24u) << name;
  }
}

}  // namespace
}  // namespace dbs::test
