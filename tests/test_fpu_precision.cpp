// A host may run the x87 FPU at 53-bit precision (MSVC's runtime does). The money rounding must
// still give the right hundredths there, not only at the full 64 bits the driver is built for.
#include <gtest/gtest.h>

#include "driver/Protocol.h"
#include "tests/support/Sandbox.h"

namespace {

struct Case {
  long double Volume;
  long double Price;
  double Money;
};

TEST(FpuPrecision, MoneyRoundsToTheRightHundredthsAt53Bits) {
  const Case cases[] = {
      {5.25L, 45.60L, 239.40},   {10.00L, 45.60L, 456.00},    {10.01L, 45.60L, 456.46},       {9.57L, 52.30L, 500.51},
      {21.93L, 45.60L, 1000.01}, {999.99L, 99.99L, 99989.00}, {123456.78L, 1.00L, 123456.78}, {0.01L, 0.01L, 0.00},
  };
  drvtest::ScopedDoublePrecisionFpu fpu;
  for (const auto& c : cases) {
    // volatile: the products are formed at run time, under the FPU mode of the test.
    volatile long double volume = c.Volume;
    volatile long double price = c.Price;
    const long double product = volume * price;
    EXPECT_NEAR(static_cast<double>(protocol::RoundDecimal(2, product)), c.Money, 1e-9) << c.Money;
    EXPECT_NEAR(protocol::RoundToHundredths(product), c.Money, 1e-9) << c.Money;
  }
  volatile long double half = 2.5L;
  EXPECT_EQ(static_cast<double>(protocol::RoundDecimal(0, half)), 3.0);
  EXPECT_EQ(static_cast<double>(protocol::RoundDecimal(0, -half)), -3.0);
}

} // namespace
