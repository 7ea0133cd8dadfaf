// The running volume and money: the filling decoder, the figures the host reads, and the
// arithmetic a host with floating-point traps must survive.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "decimal/Decimal.h"
#include "driver/HundredthsFigure.h"
#include "driver/Protocol.h"
#include "sim/Replies.h"
#include "tests/support/CommandChecks.h"
#include "tests/support/DriverTest.h"
#include "tests/support/FpuModes.h"

namespace {

using drvtest::DriverTest;
using drvtest::Patched;
using Bytes = std::vector<uint8_t>;
namespace wire = sim::wire;

// Checks how filling replies become volume, money and a limit in litres, and how those figures are
// read back. The decoder tests set one channel's price, presets and old figures, hand a reply
// built in memory straight to the driver's decoder, then compare the fields and the status record
// exactly. The remaining tests call the reading methods, the digit encoder and the hundredths
// conversion directly, and one scripts a whole poll through the fake port. Cases in one test share
// a driver, so each has to set every field it depends on.
constexpr int kCh = 9;

// Negative, so it differs from each limit the cases expect, including 0.0, which is a real result
// when a money limit meets a zero price.
constexpr float kUntouched = -7.0f;

// A filling reply decoded on channel kCh with the channel's state before it, and the figures
// and the record's reported limit after it.
struct DecodeCase {
  const char* Name;
  Bytes Reply;
  double Price = 45.60;
  // With Started false, a lower reading does not reduce the volume. With Started true, the two
  // limits below decide whether it may.
  bool Started = false;
  // 0 stands for no preset: a started case with both limits at 0 takes a lower reading.
  double VolumeLimit = 0;
  double MoneyLimit = 0;
  double VolumeBefore = 0; // the money before is always 2.0
  // Expected values after the decode. They have no default of their own, so a case that leaves one
  // out expects 0.
  double Volume;
  double Money;
  float Limit = kUntouched; // kUntouched: the record's value stays
};

// 10 bytes, state 0x0C: a spare group of 2394.0, then the volume.
Bytes Filling10(int64_t Hundredths) { return wire::StatusReply10(0x0C, 23940, Hundredths, 0); }

// Each case decoded on the fixture's driver, from a receive area of 32 bytes with the case's
// reply at its start; the decoder talks to no dispenser.
class DecodeFilling : public drvtest::DriverTest {
protected:
  // Sets all six channel fields before each decode, because the driver keeps the previous case's
  // results. The reply must fit the 32-byte buffer; the bytes after it stay zero, and the parser
  // is told only the reply's own length. The figures are compared with exact equality, so they
  // must be the very doubles nearest to the decimal values.
  void ExpectDecoded(const DecodeCase& C) {
    SCOPED_TRACE(C.Name);
    uint8_t r[32] = {};
    std::memcpy(r, C.Reply.data(), C.Reply.size());
    D.Price[kCh].Set(C.Price);
    D.Started[kCh].Set(C.Started);
    D.VolumeLimit[kCh].Set(C.VolumeLimit);
    D.MoneyLimit[kCh].Set(C.MoneyLimit);
    D.Volume[kCh].Set(C.VolumeBefore);
    // A marker rather than a product of volume and price: if 2.0 is still there afterwards, the
    // decoder left before it touched the money.
    D.Money[kCh].Set(2.0);
    DispenserStatus rec{};
    rec.ReportedLimit = kUntouched;
    D.DecodeFilling(kCh, protocol::ParseStatusReply(r, static_cast<uint8_t>(C.Reply.size())), rec);
    EXPECT_EQ(D.Volume[kCh].Get(), C.Volume);
    EXPECT_EQ(D.Money[kCh].Get(), C.Money);
    EXPECT_EQ(rec.ReportedLimit, C.Limit);
  }
};

// Both layouts give 20.00 litres at price 45.60: state 0x0E carries 2000 hundredths directly,
// state 0x0F carries money, 912.00 / 45.60. The limit is written before the digit groups are
// checked, so a bad spare group still leaves 20.0 in the record while volume and money keep their
// old values. The patched limit byte 0xAB counts as 10 * 10 + 11 = 111 hundredths, hence 1.11.
// With a zero price the volume still rises, but the money becomes 0 instead of staying at 2.0.
TEST_F(DecodeFilling, TheThirteenByteLayoutReportsItsLimitInLitres) {
  const Bytes litres13 = wire::StatusReply13(0x0E, 2000, 23940, 525, 0); // limit 20.00 l
  const Bytes money13 = wire::StatusReply13(0x0F, 91200, 23940, 525, 0); // limit 912.00 of money
  const DecodeCase cases[] = {
      {.Name = "13 bytes, state 0x0E: limit in litres",
       .Reply = litres13,
       .Volume = 5.25,
       .Money = 239.40,
       .Limit = 20.0f},
      {.Name = "state 0x0F: the limit is money, turned into litres",
       .Reply = money13,
       .Volume = 5.25,
       .Money = 239.40,
       .Limit = 20.0f},
      {.Name = "limit nibbles are not tested",
       .Reply = Patched(wire::StatusReply13(0x0E, 0, 0, 525, 0), {{5, 0xAB}}),
       .Volume = 5.25,
       .Money = 239.40,
       .Limit = 1.11f},
      {.Name = "a money limit with no price reports 0 and divides nothing",
       .Reply = money13,
       .Price = 0.0,
       .Volume = 5.25,
       .Money = 0.0,
       .Limit = 0.0f},
      {.Name = "a litre limit with no price",
       .Reply = litres13,
       .Price = 0.0,
       .Volume = 5.25,
       .Money = 0.0,
       .Limit = 20.0f},
      {.Name = "a non-decimal spare group stops the decode after the limit",
       .Reply = Patched(litres13, {{6, 0xA2}}),
       .VolumeBefore = 1.0,
       .Volume = 1.0,
       .Money = 2.0,
       .Limit = 20.0f},
  };
  for (const DecodeCase& c : cases) ExpectDecoded(c);
  EXPECT_TRUE(Port.Trace().empty());
}

TEST_F(DecodeFilling, TheVolumeRisesAndTheMoneyFollowsIt) {
  const DecodeCase cases[] = {
      {.Name = "10 bytes, state 0x0C, volume rising", .Reply = Filling10(525), .Volume = 5.25, .Money = 239.40},
      {.Name = "a lower reading keeps the volume, the money follows it",
       .Reply = Filling10(525),
       .VolumeBefore = 6.0,
       .Volume = 6.0,
       .Money = 273.60},
      {.Name = "started with both limits 0: the newest reading wins",
       .Reply = Filling10(525),
       .Started = true,
       .VolumeBefore = 6.0,
       .Volume = 5.25,
       .Money = 239.40},
      {.Name = "started below its volume preset: the volume stays",
       .Reply = Filling10(525),
       .Started = true,
       .VolumeLimit = 20.0,
       .VolumeBefore = 6.0,
       .Volume = 6.0,
       .Money = 273.60},
  };
  for (const DecodeCase& c : cases) ExpectDecoded(c);
  EXPECT_TRUE(Port.Trace().empty());
}

// The same money limit polled again and again (a filling to a money preset) at prices that
// change in between: the limit in litres and the money always take the poll's own price, and a
// price given back brings its figures back.
TEST_F(DecodeFilling, EachPollTakesItsOwnPrice) {
  // The same bytes serve the first four polls, so only the price can change the result. At 91.20
  // the limit halves to 912.00 / 91.20 = 10.00 and the money doubles to 478.80. At 45.605 the
  // product 239.42625 rounds to 239.43, which shows the price is not first rounded to hundredths.
  const Bytes money13 = wire::StatusReply13(0x0F, 91200, 23940, 525, 0); // limit 912.00 of money
  const DecodeCase cases[] = {
      {.Name = "at 45.60", .Reply = money13, .Price = 45.60, .Volume = 5.25, .Money = 239.40, .Limit = 20.0f},
      {.Name = "the same at 91.20", .Reply = money13, .Price = 91.20, .Volume = 5.25, .Money = 478.80, .Limit = 10.0f},
      {.Name = "the same at no price", .Reply = money13, .Price = 0, .Volume = 5.25, .Money = 0, .Limit = 0.0f},
      {.Name = "at 45.60 again", .Reply = money13, .Price = 45.60, .Volume = 5.25, .Money = 239.40, .Limit = 20.0f},
      {.Name = "a price of no whole hundredths (set by hand): the money at it",
       .Reply = wire::StatusReply13(0x0E, 2000, 23940, 525, 0),
       .Price = 45.605,
       .Volume = 5.25,
       .Money = 239.43,
       .Limit = 20.0f},
      {.Name = "another limit at that price",
       .Reply = wire::StatusReply13(0x0F, 45600, 23940, 525, 0),
       .Price = 45.60,
       .Volume = 5.25,
       .Money = 239.40,
       .Limit = 10.0f},
  };
  for (const DecodeCase& c : cases) ExpectDecoded(c);
}

// One bad nibble in either group, high or low, rejects volume and money together, even when the
// bad group is the spare one. The all-nines case guards the upper end, where 999999 hundredths
// must still decode as 9999.99.
TEST_F(DecodeFilling, OnlyDecimalGroupsAreDecoded) {
  const DecodeCase cases[] = {
      {.Name = "0x0A in the volume group",
       .Reply = Patched(Filling10(525), {{7, 0x0A}}),
       .VolumeBefore = 1.0,
       .Volume = 1.0,
       .Money = 2.0},
      {.Name = "0xA0 in the spare group",
       .Reply = Patched(Filling10(525), {{3, 0xA0}}),
       .VolumeBefore = 1.0,
       .Volume = 1.0,
       .Money = 2.0},
      {.Name = "nines are digits", .Reply = Filling10(999999), .Price = 1.0, .Volume = 9999.99, .Money = 9999.99},
  };
  for (const DecodeCase& c : cases) ExpectDecoded(c);
  EXPECT_TRUE(Port.Trace().empty());
}

// A stored volume past the preset may come down, but only to a reading at or beyond the preset:
// from 10.03 with a preset of 10.00, readings of 10.00 and 10.01 are taken and 9.99 is ignored.
// For the money preset the stored volume is judged by its price: 10.05 * 45.60 = 458.28 lies past
// 456.00, and the reading of 10.00 comes to exactly 456.00.
TEST_F(DecodeFilling, PastItsPresetAStartedFillingTakesTheReadingAtThePreset) {
  const DecodeCase cases[] = {
      {.Name = "past the volume preset, back to a reading at it",
       .Reply = Filling10(1000),
       .Started = true,
       .VolumeLimit = 10.0,
       .VolumeBefore = 10.03,
       .Volume = 10.0,
       .Money = 456.00},
      {.Name = "past the volume preset, a reading beyond it",
       .Reply = Filling10(1001),
       .Started = true,
       .VolumeLimit = 10.0,
       .VolumeBefore = 10.03,
       .Volume = 10.01,
       .Money = 456.46},
      {.Name = "past the volume preset, a reading below it",
       .Reply = Filling10(999),
       .Started = true,
       .VolumeLimit = 10.0,
       .VolumeBefore = 10.03,
       .Volume = 10.03,
       .Money = 457.37},
      {.Name = "not started, no correction",
       .Reply = Filling10(1000),
       .VolumeLimit = 10.0,
       .VolumeBefore = 10.03,
       .Volume = 10.03,
       .Money = 457.37},
      {.Name = "past the money preset, back to a reading at it",
       .Reply = Filling10(1000),
       .Started = true,
       .MoneyLimit = 456.00,
       .VolumeBefore = 10.05,
       .Volume = 10.0,
       .Money = 456.00},
  };
  for (const DecodeCase& c : cases) ExpectDecoded(c);
  EXPECT_TRUE(Port.Trace().empty());
}

class Filling : public DriverTest {};

// The money is computed on each call, 10.01 * 45.60 = 456.456 rounded to 456.46, so a new price
// shows at once without a poll. The stored money is neither read nor updated.
TEST_F(Filling, GetFillingPricesTheVolumeAtTheCurrentPrice) {
  D.Volume[kCh].Set(10.01);
  D.Price[kCh].Set(45.60);
  D.Money[kCh].Set(1.0); // not consulted
  double volume = -1, money = -1;
  D.GetFilling(kCh, 0, &volume, &money);
  EXPECT_EQ(volume, 10.01);
  EXPECT_EQ(money, 456.46);
  D.Price[kCh].Set(50.0);
  D.GetFilling(kCh, 7, &volume, &money);
  EXPECT_EQ(money, 500.50);
  EXPECT_EQ(D.Money[kCh].Get(), 1.0);
  EXPECT_TRUE(Port.Trace().empty());
}

TEST_F(Filling, GetAveragedFillingMovesHalfwayAndRounds) {
  D.Volume[kCh].Set(10.0);
  D.Price[kCh].Set(45.60);
  // Each call averages the stored average with the volume and stores the rounded result, which
  // feeds the next call. The sixth value proves it: (9.69 + 10) / 2 = 9.845 gives 9.85, while
  // carrying the unrounded 9.6875 forward would give 9.84. Rounding also lets the series reach
  // 10.00 and stay there.
  const double averages[] = {5.00, 7.50, 8.75, 9.38, 9.69, 9.85, 9.93, 9.97, 9.99, 10.00, 10.00, 10.00};
  // Priced from the rounded average: 9.38 * 45.60 = 427.728 gives 427.73, where the unrounded
  // 9.375 would give 427.50.
  const double moneys[] = {228.00, 342.00, 399.00, 427.73};
  for (std::size_t i = 0; i < std::size(averages); ++i) {
    SCOPED_TRACE("call " + std::to_string(i + 1));
    double money = -1;
    EXPECT_EQ(D.GetAveragedFilling(kCh, 0, &money), averages[i]);
    EXPECT_EQ(D.AvgVolume[kCh].Get(), averages[i]);
    if (i < std::size(moneys)) {
      EXPECT_EQ(money, moneys[i]);
    }
  }
  EXPECT_TRUE(Port.Trace().empty());
}

TEST_F(Filling, AuxReadingOfAFreshDriver) {
  for (int ch = 1; ch <= 32; ++ch) EXPECT_EQ(D.GetAuxReading(static_cast<uint8_t>(ch), 1, 2), -1.0) << ch;
  EXPECT_TRUE(Port.Trace().empty());
}

// A host may run with division by zero, invalid operations and overflow trapping.
TEST_F(Filling, NothingTrapsWhenFloatingPointExceptionsAreUnmasked) {
  const Bytes moneyLimit = wire::StatusReply13(0x0F, 91200, 23940, 525, 0x00);
  fake::Answer reply;
  reply.Reply = moneyLimit;
  Port.Push(reply);
  DispenserStatus s{};
  uint8_t digits[8] = {};
  long double rounded = 0;
  {
    // Traps are on only inside this block. The reply is scripted before it and the results are
    // compared after it, so the later comparisons run in the normal mode.
    drvtest::ScopedFpTraps traps;
    // A money limit at price 0 would divide by zero if the decoder did not test the price first.
    D.GetStatus(kCh, 0, 0, &s); // Price is 0
    // Values this large fit no integer type, so they must be refused before any conversion, which
    // would itself raise an invalid operation.
    EXPECT_THROW(protocol::EncodeDigits(1e30, protocol::kMoneyDigits, digits), ERangeError);
    EXPECT_THROW(protocol::EncodeDigits(-1e300, protocol::kVolumeDigits, digits), ERangeError);
    rounded = decimal::RoundDecimal(2, 1e300L);
    EXPECT_THROW(D.SetPrice(kCh + 1, 0, 0, 0, 0, 1e10), ERangeError);
  }
  EXPECT_EQ(s.StatusCode, 0xD9);
  EXPECT_EQ(s.ReportedLimit, 0.0f);
  EXPECT_EQ(D.Volume[kCh].Get(), 5.25);
  EXPECT_EQ(static_cast<double>(rounded), 1e300);
}

// A price or volume kept with its count of hundredths: every count the wire can carry comes back
// from its double, and a double that is no whole number of hundredths has none.
TEST(HundredthsFigure, EveryCountComesBackFromItsDouble) {
  for (int32_t count = 0; count <= 999999; ++count) {
    const double v = figures::HundredthsToDouble(count);
    if (figures::CountOf(v) != count) {
      ADD_FAILURE() << count << " hundredths: " << v << " gives " << figures::CountOf(v);
      // Stops at the first mismatch, since a broken conversion could otherwise report up to a
      // million failures.
      break;
    }
  }
  struct NoCount {
    const char* Name;
    double Value;
  };
  // Negative zero compares equal to 0.0, so a plain comparison with the converted count would
  // accept it. The last value is the very next double above 45.60, so even the smallest deviation
  // must yield no count.
  const NoCount cases[] = {
      {.Name = "a fraction of a hundredth", .Value = 45.605},
      {.Name = "negative", .Value = -45.60},
      {.Name = "negative zero", .Value = -0.0},
      {.Name = "not a number", .Value = std::numeric_limits<double>::quiet_NaN()},
      {.Name = "infinite", .Value = std::numeric_limits<double>::infinity()},
      {.Name = "too large", .Value = 3e7},
      {.Name = "a hair off 45.60", .Value = std::nextafter(45.60, 50.0)},
  };
  for (const NoCount& c : cases) EXPECT_EQ(figures::CountOf(c.Value), figures::kNoCount) << c.Name;
  THundredthsFigure f;
  f.Set(45.60);
  EXPECT_EQ(f.Hundredths(), 4560);
  EXPECT_EQ(f.Get(), 45.60);
}

// A channel outside 1..32 raises ERangeError, writes no output and changes nothing.
TEST_F(Filling, OutOfRangeChannelsRaiseAndWriteNothing) {
  // Non-zero and different from each other, so a cleared or swapped output would not look like an
  // untouched one.
  double a = 5, b = 6;
  const drvtest::RangeCase cases[] = {
      {.Name = "GetFilling channel 0", .Run = [&](TestDriver& d) { d.GetFilling(0, 0, &a, &b); }},
      {.Name = "GetFilling channel 33", .Run = [&](TestDriver& d) { d.GetFilling(33, 0, &a, &b); }},
      {.Name = "GetAveragedFilling channel 0", .Run = [&](TestDriver& d) { d.GetAveragedFilling(0, 0, &a); }},
      {.Name = "GetAveragedFilling channel 33", .Run = [&](TestDriver& d) { d.GetAveragedFilling(33, 0, &a); }},
      {.Name = "GetAuxReading channel 0", .Run = [](TestDriver& d) { d.GetAuxReading(0, 0, 0); }},
      {.Name = "GetAuxReading channel 33", .Run = [](TestDriver& d) { d.GetAuxReading(33, 0, 0); }},
  };
  for (const drvtest::RangeCase& c : cases) drvtest::ExpectRefused(c, a, b);
}

} // namespace
