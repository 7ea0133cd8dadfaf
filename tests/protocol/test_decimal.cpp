// Decimal rounding of the figures: half away from zero with the bias, at extended precision,
// also when a host runs the x87 FPU at 53 bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "decimal/Decimal.h"
#include "tests/support/FakeDispatcher.h"
#include "tests/support/FpuModes.h"

namespace {

TEST(RoundDecimal, TheBiasIsTheExtendedValueNearestHalfPlusATenthOfANanounit) {
  unsigned char bytes[sizeof(long double)] = {};
  const long double bias = decimal::kRoundingBias;
  std::memcpy(bytes, &bias, sizeof bias);
  EXPECT_EQ(fake::Hex(bytes, 10), "[67,7F,F3,6D,00,00,00,80,FE,3F]");
}

struct RoundCase {
  int Digits;
  long double Value;
  double Expected;
};

TEST(RoundDecimal, HalfAwayFromZero) {
  const RoundCase cases[] = {
      {.Digits = 2, .Value = 1.005, .Expected = 1.01}, // held as 1.00499999999999989...
      {.Digits = 2, .Value = 2.345, .Expected = 2.35},      {.Digits = 2, .Value = -2.345, .Expected = -2.35},
      {.Digits = 2, .Value = 0.004999, .Expected = 0.0},    {.Digits = 2, .Value = 0.005, .Expected = 0.01},
      {.Digits = 2, .Value = -0.005, .Expected = -0.01},    {.Digits = 0, .Value = 2.5, .Expected = 3.0},
      {.Digits = 0, .Value = -2.5, .Expected = -3.0},       {.Digits = 0, .Value = 2.4999, .Expected = 2.0},
      {.Digits = 2, .Value = 456.456L, .Expected = 456.46}, {.Digits = 2, .Value = 10.03L * 45.6L, .Expected = 457.37},
      {.Digits = 2, .Value = 1e-30L, .Expected = 0.0},      {.Digits = 3, .Value = 0.0005, .Expected = 0.001},
      {.Digits = 2, .Value = 9e16L, .Expected = 9e16}, // its scaled value still fits 64 bits
      {.Digits = 0, .Value = 9.2e18L, .Expected = 9.2e18},
  };
  for (const auto& c : cases) {
    const long double r = decimal::RoundDecimal(c.Digits, c.Value);
    EXPECT_EQ(static_cast<double>(r), c.Expected) << "RoundDecimal(" << c.Digits << ", " << double(c.Value) << ")";
  }
  EXPECT_FALSE(std::signbit(decimal::RoundDecimal(2, -0.0L))) << "-0.0 counts as not negative";
}

TEST(RoundDecimal, ValuesOutsideTheIntegerRangeComeBackUnchanged) {
  const long double inf = std::numeric_limits<long double>::infinity();
  const RoundCase cases[] = {
      {.Digits = 2, .Value = 1e17L, .Expected = 1e17}, // scaled to 1e19, beyond 64 bits
      {.Digits = 0, .Value = 9.3e18L, .Expected = 9.3e18}, {.Digits = 0, .Value = -9.3e18L, .Expected = -9.3e18},
      {.Digits = 2, .Value = 1e300L, .Expected = 1e300},   {.Digits = 2, .Value = -1e300L, .Expected = -1e300},
  };
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<double>(decimal::RoundDecimal(c.Digits, c.Value)), c.Expected) << double(c.Value);
  EXPECT_EQ(decimal::RoundDecimal(2, 1e4000L), 1e4000L);
  EXPECT_EQ(decimal::RoundDecimal(2, inf), inf);
  EXPECT_EQ(decimal::RoundDecimal(2, -inf), -inf);
  EXPECT_TRUE(std::isnan(decimal::RoundDecimal(2, std::numeric_limits<long double>::quiet_NaN())));
}

// The money figures take a double-precision shortcut; it must give, bit for bit, the double of
// the extended rounding, on volumes times prices as the driver forms them and on values that sit
// right at a half or a whole hundredth.
TEST(RoundDecimal, HundredthsShortcutMatchesTheExtendedRounding) {
  std::mt19937_64 rng(20261218);
  std::uniform_int_distribution<int64_t> hundredths(0, 99999999);
  std::uniform_int_distribution<int> pricePick(1, 9999);
  auto same = [](long double v) {
    const double expected = static_cast<double>(decimal::RoundDecimal(2, v));
    const double got = decimal::RoundToHundredths(v);
    return std::memcmp(&expected, &got, sizeof got) == 0;
  };
  int mismatches = 0;
  for (int i = 0; i < 300000; ++i) {
    const double volume = static_cast<double>(hundredths(rng)) / 100.0;
    const double price = pricePick(rng) / 100.0;
    const long double product = static_cast<long double>(volume) * static_cast<long double>(price);
    const long double half = (static_cast<long double>(hundredths(rng)) + 0.5L) / 100.0L;
    const long double whole = static_cast<long double>(hundredths(rng)) / 100.0L;
    for (const long double v : {product, -product, half, -half, whole, std::nextafter(half, 0.0L),
                                std::nextafter(whole, 1e30L), (static_cast<long double>(volume) + whole) / 2})
      if (!same(v) && ++mismatches < 5) ADD_FAILURE() << "value " << static_cast<double>(v);
  }
  EXPECT_EQ(mismatches, 0);
  for (const long double v : {0.0L, -0.0L, 1.005L, 2.345L, -2.345L, 0.004999L, 9.0e13L, 9.1e13L, 1e300L,
                              std::numeric_limits<long double>::infinity()})
    EXPECT_TRUE(same(v)) << static_cast<double>(v);
}

// The poll's figures come from a multiplication, not a division: every volume reading the wire
// can carry, and hundredths counts up to 2^53, give the double (and the single) that the
// division gives.
TEST(HundredthsOf, EqualsTheDivisionByAHundred) {
  int mismatches = 0;
  auto check = [&](int64_t count) {
    const long double exact = static_cast<long double>(count) / 100.0L;
    const double byDivision = static_cast<double>(exact);
    const double byProduct = static_cast<double>(decimal::HundredthsOf(static_cast<long double>(count)));
    const float singleByDivision = static_cast<float>(static_cast<double>(count) / 100.0);
    const float singleByProduct = static_cast<float>(decimal::HundredthsOf(static_cast<long double>(count)));
    if ((byDivision != byProduct || singleByDivision != singleByProduct) && ++mismatches < 5)
      ADD_FAILURE() << "count " << count;
  };
  for (int64_t count = 0; count <= 999999; ++count) check(count);
  std::mt19937_64 rng(20261218);
  std::uniform_int_distribution<int64_t> any(0, int64_t{1} << 53);
  for (int i = 0; i < 1000000; ++i) check(any(rng));
  EXPECT_EQ(mismatches, 0);
}

// A host may run the x87 FPU at 53-bit precision (MSVC's runtime does). The money rounding must
// still give the right hundredths there, not only at the full 64 bits the driver is built for.
struct PrecisionCase {
  long double Volume;
  long double Price;
  double Money;
};

TEST(FpuPrecision, MoneyRoundsToTheRightHundredthsAt53Bits) {
  const PrecisionCase cases[] = {
      {.Volume = 5.25L, .Price = 45.60L, .Money = 239.40},
      {.Volume = 10.00L, .Price = 45.60L, .Money = 456.00},
      {.Volume = 10.01L, .Price = 45.60L, .Money = 456.46},
      {.Volume = 9.57L, .Price = 52.30L, .Money = 500.51},
      {.Volume = 21.93L, .Price = 45.60L, .Money = 1000.01},
      {.Volume = 999.99L, .Price = 99.99L, .Money = 99989.00},
      {.Volume = 123456.78L, .Price = 1.00L, .Money = 123456.78},
      {.Volume = 0.01L, .Price = 0.01L, .Money = 0.00},
  };
  drvtest::ScopedDoublePrecisionFpu fpu;
  for (const auto& c : cases) {
    // volatile: the products are formed at run time, under the FPU mode of the test.
    volatile long double volume = c.Volume;
    volatile long double price = c.Price;
    const long double product = volume * price;
    EXPECT_NEAR(static_cast<double>(decimal::RoundDecimal(2, product)), c.Money, 1e-9) << c.Money;
    EXPECT_NEAR(decimal::RoundToHundredths(product), c.Money, 1e-9) << c.Money;
  }
  volatile long double half = 2.5L;
  EXPECT_EQ(static_cast<double>(decimal::RoundDecimal(0, half)), 3.0);
  EXPECT_EQ(static_cast<double>(decimal::RoundDecimal(0, -half)), -3.0);
}

} // namespace
