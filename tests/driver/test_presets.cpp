// The volume and money presets: the digits on the wire and the pause, the limits each stores
// (and clears of the other), what a failed exchange leaves, and the values they refuse.
#include <gtest/gtest.h>

#include <cmath>
#include "tests/support/CommandChecks.h"

namespace drvtest {
namespace {

// A preset turns an amount into digit bytes, sends them as one command and waits 100. After a
// successful exchange the driver holds the amount as the channel's limit of that kind and 0 as the
// other, so the two limits exclude each other. The tests read both limits after success, during
// the pause and after a failure, since the two presets store them at different moments.
class Presets : public DriverTest {};

TEST_F(Presets, WireAndPauses) {
  // In each byte after the command byte the high half is a digit, most significant first, and the
  // low half is its position, ending at 7. Thus 12.34 is sent as 012.34 in positions 3 to 7, and
  // 45.60 as 0045.60 in positions 2 to 7. A third decimal is rounded: 12.345 ends in 0x57, so
  // 12.35 goes out.
  const WireCase cases[] = {
      {.Name = "PresetVolume 12.34",
       .Run = [](TestDriver& d) { d.PresetVolume(3, 0, 0, 0, 12.34); },
       .Expected = {Cmd(3, {0x40, 0x03, 0x14, 0x25, 0x36, 0x47}), Pause(100)}},
      {.Name = "PresetVolume 999.99, the largest",
       .Run = [](TestDriver& d) { d.PresetVolume(3, 0, 0, 0, 999.99); },
       .Expected = {Cmd(3, {0x40, 0x93, 0x94, 0x95, 0x96, 0x97}), Pause(100)}},
      {.Name = "PresetVolume 12.345",
       .Run = [](TestDriver& d) { d.PresetVolume(3, 0, 0, 0, 12.345); },
       .Expected = {Cmd(3, {0x40, 0x03, 0x14, 0x25, 0x36, 0x57}), Pause(100)}},
      {.Name = "PresetMoney 45.60",
       .Run = [](TestDriver& d) { d.PresetMoney(3, 0, 0, 0, 45.60); },
       .Expected = {Cmd(3, {0x50, 0x02, 0x03, 0x44, 0x55, 0x66, 0x07}), Pause(100)}},
      {.Name = "PresetMoney 9999.99, the largest",
       .Run = [](TestDriver& d) { d.PresetMoney(3, 0, 0, 0, 9999.99); },
       .Expected = {Cmd(3, {0x50, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97}), Pause(100)}},
  };
  for (const WireCase& c : cases) ExpectWire(c);
}

// The order alternates so that each call finds a nonzero limit left by the one before and has to
// clear it.
TEST_F(Presets, EachPresetStoresItsLimitAndClearsTheOther) {
  D.PresetVolume(3, 0, 0, 0, 999.99);
  EXPECT_EQ(D.VolumeLimit[3].Get(), 999.99);
  EXPECT_EQ(D.MoneyLimit[3].Get(), 0.0);
  D.PresetMoney(3, 0, 0, 0, 45.60);
  EXPECT_EQ(D.MoneyLimit[3].Get(), 45.60);
  EXPECT_EQ(D.VolumeLimit[3].Get(), 0.0);
  D.PresetVolume(3, 0, 0, 0, 12.34);
  EXPECT_EQ(D.VolumeLimit[3].Get(), 12.34);
  EXPECT_EQ(D.MoneyLimit[3].Get(), 0.0);
}

// The volume preset stores its limits before its pause, the money preset after it.
TEST_F(Presets, LimitsAroundThePause) {
  std::vector<std::string> seen;
  // The hook runs inside the pause, the one moment at which the different storing order can be
  // seen from outside.
  Port.DuringPause = [&](uint32_t) {
    seen.push_back(std::to_string(D.VolumeLimit[3].Get()) + "/" + std::to_string(D.MoneyLimit[3].Get()));
  };
  // Starting values that neither preset uses make a late store visible: it would be recorded as
  // 1.000000/2.000000.
  D.VolumeLimit[3].Set(1.0);
  D.MoneyLimit[3].Set(2.0);
  D.PresetVolume(3, 0, 0, 0, 12.34);
  D.PresetMoney(3, 0, 0, 0, 45.60);
  // The hook refers to the local variable seen, so it is removed before that goes out of scope.
  Port.DuringPause = nullptr;
  // The second entry still shows the volume limit from the first call, because PresetMoney has not
  // yet stored anything when its pause runs.
  EXPECT_EQ(seen, (Lines{"12.340000/0.000000", "12.340000/0.000000"}));
  EXPECT_EQ(D.MoneyLimit[3].Get(), 45.60);
  EXPECT_EQ(D.VolumeLimit[3].Get(), 0.0);
}

// 7 and 8 are the limits in place before the failed call. A preset that the dispenser did not
// accept must neither store its own limit nor clear the other.
void LimitsKept(TestDriver& d) {
  EXPECT_EQ(d.VolumeLimit[3].Get(), 7.0);
  EXPECT_EQ(d.MoneyLimit[3].Get(), 8.0);
}

TEST_F(Presets, FailedExchanges) {
  const auto [ok, bad, raises] = FailureAnswers();
  const FailCase cases[] = {
      {.Name = "PresetVolume",
       .Script = {bad},
       .Run = [](TestDriver& d) { d.PresetVolume(3, 0, 0, 0, 12.34); },
       .Message = msg::kCantPreset.str(),
       .Wire = {Cmd(3, {0x40, 0x03, 0x14, 0x25, 0x36, 0x47}, Rc(1))},
       .Check = LimitsKept},
      {.Name = "PresetMoney has the same message",
       .Script = {bad},
       .Run = [](TestDriver& d) { d.PresetMoney(3, 0, 0, 0, 45.60); },
       .Message = msg::kCantPreset.str(),
       .Wire = {Cmd(3, {0x50, 0x02, 0x03, 0x44, 0x55, 0x66, 0x07}, Rc(1))},
       .Check = LimitsKept},
  };
  for (const FailCase& c : cases) ExpectFailure(c);
}

TEST_F(Presets, OutOfRangeArgumentsRaiseAndSendNothing) {
  // Volume has room for three digits before the point and money for four, so 1234.56 and 12345.67
  // are refused rather than cut short. NaN needs its own case because comparisons such as less
  // than or greater than are false for it. Unlike SetSetting, the presets do check the
  // sub-channel.
  const RangeCase cases[] = {
      {.Name = "PresetVolume channel 0", .Run = [](TestDriver& d) { d.PresetVolume(0, 0, 0, 0, 1.0); }},
      {.Name = "PresetVolume channel 33", .Run = [](TestDriver& d) { d.PresetVolume(33, 0, 0, 0, 1.0); }},
      {.Name = "PresetVolume sub-channel 256", .Run = [](TestDriver& d) { d.PresetVolume(3, 256, 0, 0, 1.0); }},
      {.Name = "PresetVolume -0.05", .Run = [](TestDriver& d) { d.PresetVolume(3, 0, 0, 0, -0.05); }},
      {.Name = "PresetVolume NaN", .Run = [](TestDriver& d) { d.PresetVolume(3, 0, 0, 0, std::nan("")); }},
      {.Name = "PresetMoney channel 0", .Run = [](TestDriver& d) { d.PresetMoney(0, 0, 0, 0, 1.0); }},
      {.Name = "PresetMoney channel 33", .Run = [](TestDriver& d) { d.PresetMoney(33, 0, 0, 0, 1.0); }},
      {.Name = "PresetMoney sub-channel 256", .Run = [](TestDriver& d) { d.PresetMoney(3, 256, 0, 0, 1.0); }},
      {.Name = "PresetMoney 1e30", .Run = [](TestDriver& d) { d.PresetMoney(3, 0, 0, 0, 1e30); }},
      {.Name = "PresetVolume 1234.56, more places than the preset carries",
       .Run = [](TestDriver& d) { d.PresetVolume(3, 0, 0, 0, 1234.56); }},
      {.Name = "PresetMoney 12345.67, more places than the preset carries",
       .Run = [](TestDriver& d) { d.PresetMoney(3, 0, 0, 0, 12345.67); }},
  };
  for (const RangeCase& c : cases) ExpectRefused(c);
}

} // namespace
} // namespace drvtest
