// The running volume and money: the filling decoder, the figures the host reads, and the
// arithmetic a host with floating-point traps must survive.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "decimal/Decimal.h"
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

constexpr int kCh = 9;

struct DecodeCase {
  const char* Name;
  Bytes Reply;
  double Price;
  bool Started;
  double VolumeLimit, MoneyLimit, VolumeBefore;
  double Volume, Money;
  float Limit; // kUntouched: the record's value stays
};

constexpr float kUntouched = -7.0f;

// 10 bytes, state 0x0C: a spare group of 2394.0, then the volume.
Bytes Filling10(int64_t Hundredths) { return wire::StatusReply10(0x0C, 23940, Hundredths, 0); }

TEST(DecodeFilling, VolumeMoneyAndReportedLimit) {
  const Bytes litres13 = wire::StatusReply13(0x0E, 2000, 23940, 525, 0); // limit 20.00 l
  const Bytes money13 = wire::StatusReply13(0x0F, 91200, 23940, 525, 0); // limit 912.00 of money
  const DecodeCase cases[] = {
      {"13 bytes, state 0x0E: limit in litres", litres13, 45.60, false, 0, 0, 0.0, 5.25, 239.40, 20.0f},
      {"state 0x0F: the limit is money, turned into litres", money13, 45.60, false, 0, 0, 0.0, 5.25, 239.40, 20.0f},
      {"limit nibbles are not tested", Patched(wire::StatusReply13(0x0E, 0, 0, 525, 0), {{5, 0xAB}}), 45.60, false, 0,
       0, 0.0, 5.25, 239.40, 1.11f},
      {"a money limit with no price reports 0 and divides nothing", money13, 0.0, false, 0, 0, 0.0, 5.25, 0.0, 0.0f},
      {"a litre limit with no price", litres13, 0.0, false, 0, 0, 0.0, 5.25, 0.0, 20.0f},
      {"a non-decimal spare group stops the decode after the limit", Patched(litres13, {{6, 0xA2}}), 45.60, false, 0, 0,
       1.0, 1.0, 2.0, 20.0f},
      {"10 bytes, state 0x0C, volume rising", Filling10(525), 45.60, false, 0, 0, 0.0, 5.25, 239.40, kUntouched},
      {"a lower reading keeps the volume, the money follows it", Filling10(525), 45.60, false, 0, 0, 6.0, 6.0, 273.60,
       kUntouched},
      {"started with both limits 0: the newest reading wins", Filling10(525), 45.60, true, 0, 0, 6.0, 5.25, 239.40,
       kUntouched},
      {"started below its volume preset: the volume stays", Filling10(525), 45.60, true, 20.0, 0, 6.0, 6.0, 273.60,
       kUntouched},
      {"0x0A in the volume group", Patched(Filling10(525), {{7, 0x0A}}), 45.60, false, 0, 0, 1.0, 1.0, 2.0, kUntouched},
      {"0xA0 in the spare group", Patched(Filling10(525), {{3, 0xA0}}), 45.60, false, 0, 0, 1.0, 1.0, 2.0, kUntouched},
      {"nines are digits", Filling10(999999), 1.0, false, 0, 0, 0.0, 9999.99, 9999.99, kUntouched},
      {"past the volume preset, back to a reading at it", Filling10(1000), 45.60, true, 10.0, 0, 10.03, 10.0, 456.00,
       kUntouched},
      {"past the volume preset, a reading beyond it", Filling10(1001), 45.60, true, 10.0, 0, 10.03, 10.01, 456.46,
       kUntouched},
      {"past the volume preset, a reading below it", Filling10(999), 45.60, true, 10.0, 0, 10.03, 10.03, 457.37,
       kUntouched},
      {"not started, no correction", Filling10(1000), 45.60, false, 10.0, 0, 10.03, 10.03, 457.37, kUntouched},
      {"past the money preset, back to a reading at it", Filling10(1000), 45.60, true, 0, 456.00, 10.05, 10.0, 456.00,
       kUntouched},
  };
  drvtest::Stage stage;
  TestDriver d(nullptr, &stage.Port);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    uint8_t r[32] = {};
    std::memcpy(r, c.Reply.data(), c.Reply.size());
    d.Price[kCh].Set(c.Price);
    d.Started[kCh].Set(c.Started);
    d.VolumeLimit[kCh].Set(c.VolumeLimit);
    d.MoneyLimit[kCh].Set(c.MoneyLimit);
    d.Volume[kCh].Set(c.VolumeBefore);
    d.Money[kCh].Set(2.0);
    DispenserStatus rec{};
    rec.ReportedLimit = kUntouched;
    d.DecodeFilling(kCh, protocol::ParseStatusReply(r, static_cast<uint8_t>(c.Reply.size())), rec);
    EXPECT_EQ(d.Volume[kCh].Get(), c.Volume);
    EXPECT_EQ(d.Money[kCh].Get(), c.Money);
    EXPECT_EQ(rec.ReportedLimit, c.Limit);
  }
  EXPECT_TRUE(stage.Port.Trace().empty());
}

class Filling : public DriverTest {};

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
  const double averages[] = {5.00, 7.50, 8.75, 9.38, 9.69, 9.85, 9.93, 9.97, 9.99, 10.00, 10.00, 10.00};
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
    drvtest::ScopedFpTraps traps;
    D.GetStatus(kCh, 0, 0, &s); // Price is 0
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

// A channel outside 1..32 raises ERangeError, writes no output and changes nothing.
TEST_F(Filling, OutOfRangeChannelsRaiseAndWriteNothing) {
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
