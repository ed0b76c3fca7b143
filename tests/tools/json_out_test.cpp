// The output buffer's pieces against nlohmann-json's dump(): strings of
// Windows-1252 bytes, and the decimal shortcut against the general double
// formatting.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "platform/cp1252.h"
#include "tools/dbtool/json/json_out.h"

namespace dbtool {
namespace {

std::string Short(uint64_t digits, int decimals, bool negative) {
  char buf[40];
  return std::string(buf, WriteShortDecimal(digits, decimals, negative, buf));
}

std::string General(uint64_t digits, int decimals, bool negative) {
  double d = static_cast<double>(digits) / std::pow(10.0, decimals);
  char buf[40];
  return std::string(buf, WriteDouble(negative ? -d : d, buf));
}

TEST(JsonOutTest, TextIsDumpOfTheUtf8Text) {
  std::mt19937 rng(3);
  for (int i = 0; i < 3000; ++i) {
    // Lengths around the eight-byte steps, mostly plain text with a few
    // bytes that need escaping or conversion.
    std::string s(static_cast<size_t>(rng() % 40), ' ');
    for (char& c : s) c = static_cast<char>(rng() % 4 == 0 ? rng() % 256 : 'a' + rng() % 26);
    JsonOut out;
    out.Text(s);
    EXPECT_EQ(out.view(), nlohmann::json(dbs::platform::Cp1252ToUtf8(s)).dump()) << i;
  }
}

TEST(JsonOutTest, ShortDecimalsAreTheShortestDoubleText) {
  for (int decimals = 0; decimals <= kShortDecimals; ++decimals) {
    for (uint64_t digits = 0; digits < 200000; ++digits)
      ASSERT_EQ(Short(digits, decimals, digits % 3 == 0), General(digits, decimals, digits % 3 == 0))
          << digits << " / 10^" << decimals;
  }
  std::mt19937_64 rng(11);
  for (int i = 0; i < 300000; ++i) {
    int decimals = static_cast<int>(rng() % (kShortDecimals + 1));
    uint64_t digits = rng() % static_cast<uint64_t>(std::pow(10.0, 1 + static_cast<int>(rng() % 15)));
    // Now and then next to a power of two, where the double's rounding
    // interval is lopsided.
    if (i % 4 == 0) {
      auto p = static_cast<uint64_t>(std::ldexp(1.0, static_cast<int>(rng() % 50)) * std::pow(10.0, decimals));
      digits = std::min<uint64_t>(p + rng() % 2001 - 1000, 999999999999999);
    }
    bool negative = (rng() & 1) != 0;
    ASSERT_EQ(Short(digits, decimals, negative), General(digits, decimals, negative))
        << digits << " / 10^" << decimals;
  }
  EXPECT_EQ(Short(0, 2, true), "-0.0");
  EXPECT_EQ(Short(999999999999999, 0, false), "999999999999999.0");
  EXPECT_EQ(Short(5, 2, false), "0.05");
}

}  // namespace
}  // namespace dbtool
