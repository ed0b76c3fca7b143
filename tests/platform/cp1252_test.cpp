// Windows-1252 <-> UTF-8 conversions.
#include "platform/cp1252.h"

#include <gtest/gtest.h>

#include <string>

namespace dbs::platform {
namespace {

TEST(Cp1252Test, AllBytesRoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string utf8 = Cp1252ToUtf8(all);
  auto back = Utf8ToCp1252(utf8);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, all);
  // Each byte on its own too, so that no byte depends on its neighbours.
  for (int b = 0; b < 256; ++b) {
    std::string one(1, static_cast<char>(b));
    auto r = Utf8ToCp1252(Cp1252ToUtf8(one));
    ASSERT_TRUE(r.has_value()) << b;
    EXPECT_EQ(*r, one) << b;
  }
}

TEST(Cp1252Test, KnownCharacters) {
  struct Case {
    std::string cp;
    std::string utf8;
  };
  const Case cases[] = {
      {"M\xFCller", "M\xC3\xBCller"},            // ü
      {"Stra\xDF" "e", "Stra\xC3\x9F" "e"},      // ß
      {"\xC4\xD6\xDC\xE4\xF6", "\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6"},
      {"\x80", "\xE2\x82\xAC"},                  // euro sign
      {"\x84", "\xE2\x80\x9E"},                  // low double quote
      {"\x9F", "\xC5\xB8"},                      // Y with diaeresis
      {"\x81", "\xC2\x81"},                      // undefined: the C1 control of the same value
      {"\x9D", "\xC2\x9D"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp1252ToUtf8(c.cp), c.utf8);
    auto back = Utf8ToCp1252(c.utf8);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, c.cp);
  }
}

TEST(Cp1252Test, TextOutsideTheCodePageOrBrokenUtf8IsRefused) {
  const char* bad[] = {
      "\xE4\xB8\xAD",      // a CJK character
      "\xC2\x80",          // U+0080 has no byte in Windows-1252 (0x80 is the euro sign)
      "\xC3",              // cut short
      "\x9C",              // a lone continuation byte
      "\xF0\x9F\x98\x80",  // outside the basic plane
      "\xC1\x81",          // "A" in an overlong form
      "\xE0\x81\x81",      // "A" in an overlong three-byte form
  };
  for (const char* b : bad) EXPECT_FALSE(Utf8ToCp1252(b).has_value()) << b;
}

}  // namespace
}  // namespace dbs::platform
