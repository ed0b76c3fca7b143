// The number-to-text rule: rounding half away from zero, signs, widths,
// asterisks; and its shortcut held against the printf path on many values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "engine/core/number_text.h"
#include "engine/core/value.h"

namespace dbs {
namespace {

std::string Fast(double v, int len, int dec, bool* fits = nullptr) {
  std::string s(static_cast<size_t>(len), '?');
  bool ok = FormatNumber(v, len, dec, s.data());
  if (fits) *fits = ok;
  return s;
}

TEST(NumberTextTest, RoundsPadsAndRefusesAsTheRuleSays) {
  struct Case {
    double value;
    int len, dec;
    const char* text;
    bool fits;
  } cases[] = {
      {2.675, 6, 2, "  2.68", true},      // stored as 2.67499..., read as written
      {-2.675, 6, 2, " -2.68", true},
      {0.5, 1, 0, "1", true},
      {-0.5, 2, 0, "-1", true},
      {-0.004, 5, 2, " 0.00", true},      // rounds to zero: no sign
      {-0.0, 4, 1, " 0.0", true},
      {0.05, 4, 3, "0.050", false},       // does not fit: asterisks
      {0.05, 5, 3, "0.050", true},
      {12345, 4, 0, "****", false},
      {-999.995, 7, 2, "-1000.00", false},
      {-999.995, 8, 2, "-1000.00", true},
      {1426.57, 8, 2, " 1426.57", true},
      {4503599627370.0, 16, 0, "   4503599627370", true},
      {0.25, 3, 25, "***", false},        // more decimals than the shortcut takes
      {std::nan(""), 3, 0, "***", false},
      {1.0 / 0.0, 3, 0, "***", false},
      {1e305, 8, 2, "********", false},
      {7, 3, -1, "  7", true},            // negative decimals count as none
  };
  for (const Case& c : cases) {
    bool fits = false;
    std::string got = Fast(c.value, c.len, c.dec, &fits);
    if (c.fits) {
      EXPECT_EQ(got, c.text) << c.value << " " << c.len << "," << c.dec;
    } else {
      EXPECT_EQ(got, std::string(static_cast<size_t>(c.len), '*')) << c.value;
    }
    EXPECT_EQ(fits, c.fits) << c.value << " " << c.len << "," << c.dec;
    std::string text;
    EXPECT_EQ(NumberToText(c.value, c.len, c.dec, &text), c.fits);
    EXPECT_EQ(text, got);
  }
  std::string text = "x";
  EXPECT_FALSE(NumberToText(1, -1, 0, &text));
  EXPECT_EQ(text, "");
}

TEST(NumberTextTest, IntegersKeepEveryDigit) {
  struct Case {
    int64_t value;
    int len;
    const char* text;
  } cases[] = {
      {0, 3, "  0"},
      {-5, 2, "-5"},
      {-5, 1, "*"},
      {std::numeric_limits<int64_t>::min(), 20, "-9223372036854775808"},
      {std::numeric_limits<int64_t>::max(), 19, "9223372036854775807"},
      {std::numeric_limits<int64_t>::max(), 18, "******************"},
  };
  for (const Case& c : cases) {
    std::string s(static_cast<size_t>(c.len), '?');
    bool fits = FormatInteger(c.value, c.len, s.data());
    EXPECT_EQ(s, c.text);
    EXPECT_EQ(fits, s[0] != '*');
    std::string text;
    IntegerToText(c.value, c.len, &text);
    EXPECT_EQ(text, c.text);
  }
}

// The shortcut writes the rounded digits itself; it relies on the powers of
// ten it uses being exactly std::pow's.
TEST(NumberTextTest, ShortcutAgreesWithPrintf) {
  for (int d = 0; d <= 22; ++d) EXPECT_EQ(std::pow(10.0, d), std::stod("1e" + std::to_string(d))) << d;

  std::mt19937_64 rng(42);
  auto check = [](double v, int dec) {
    for (int len : {1, 5, 12, 20, 30}) {
      std::string fast(static_cast<size_t>(len), '?'), general(static_cast<size_t>(len), '?');
      bool a = FormatNumber(v, len, dec, fast.data());
      bool b = FormatNumberGeneral(v, len, dec, general.data());
      ASSERT_EQ(fast, general) << v << " len " << len << " dec " << dec;
      ASSERT_EQ(a, b);
    }
  };
  for (int i = 0; i < 200000; ++i) {
    int dec = static_cast<int>(rng() % 24);
    double v;
    switch (i % 5) {
      case 0: {  // a decimal as typed: up to 17 digits, some of them decimals
        int digits = 1 + static_cast<int>(rng() % 17);
        auto m = static_cast<double>(rng() % static_cast<uint64_t>(std::pow(10.0, digits)));
        v = m / std::pow(10.0, static_cast<double>(rng() % (digits + 1)));
        break;
      }
      case 1: {  // a half at the rounding place, and its neighbours
        v = (static_cast<double>(rng() % 100000000) + 0.5) / std::pow(10.0, dec);
        v = std::nextafter(v, (rng() & 1) ? 1e300 : -1e300);
        break;
      }
      case 2:  // around the shortcut's limit at these decimals
        v = (4503599627370496.0 + static_cast<double>(static_cast<int64_t>(rng() % 2001) - 1000)) /
            std::pow(10.0, dec);
        break;
      case 3: {  // any finite double
        uint64_t bits = rng();
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v)) v = 0;
        break;
      }
      default:  // small whole numbers and simple fractions
        v = static_cast<double>(static_cast<int64_t>(rng() % 2000001) - 1000000) / 8;
        break;
    }
    check((rng() & 1) ? -v : v, dec);
  }
}

}  // namespace
}  // namespace dbs
