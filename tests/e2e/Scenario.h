// End-to-end scenarios: the real driver on the simulated forecourt, as a host would run it.
//
// Simulated time (drvtest::PauseClock) moves only with the driver's pauses, which the pause hook
// turns into time instead of sleep, and with the host's polling, so a scenario takes no real
// time and gives the same figures on any machine. A scenario with one host thread per channel
// gives each thread a time of its own (ChannelTime): a channel's dispenser then moves only with
// its own host's polls and pauses, never with what the other threads happen to do meanwhile.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/Forecourt.h"
#include "tests/support/DriverTest.h"
#include "tests/support/PauseClock.h"
#include "tests/support/PauseHook.h"
#include "tests/support/TestDriver.h"

namespace e2e {

using drvtest::SerialIOMessage;
namespace msg = drvtest::msg;

// Host status codes.
constexpr uint8_t kIdleOrHeld = 0xC0;
constexpr uint8_t kStoppedWithFigures = 0xD1;
constexpr uint8_t kFilling = 0xD9;
constexpr uint8_t kAuthorised = 0xE1;

// Simulated milliseconds between two polls of one channel.
constexpr int64_t kPollStep = 200;

using drvtest::ChannelTime;

inline sim::DispenserSettings ScenarioDispenser() {
  sim::DispenserSettings s;
  s.FlowLitresPerMinute = 40.0;
  s.NozzleDelayMs = 1000;
  s.TotalizerStart = 1234567890; // 12345678.90 l: all ten counter digits in use
  return s;
}

class Scenario : public ::testing::Test {
protected:
  Scenario() { Driver = std::make_unique<TestDriver>(nullptr, &Forecourt); }
  ~Scenario() override {
    // The driver's closing commands pause too: release it while the hook still counts them.
    Driver.reset();
  }

  sim::Dispenser& Pump(int Ch) { return Forecourt.At(Ch); }
  sim::DispenserView View(int Ch) { return Forecourt.At(Ch).View(); }

  DispenserStatus Poll(int Ch) {
    DispenserStatus st{};
    Driver->GetStatus(static_cast<uint8_t>(Ch), 0, 0, &st);
    return st;
  }

  // Attach and price a channel, as a host does before its first filling.
  void Prepare(int Ch, double Price) {
    Driver->AttachChannel(static_cast<uint8_t>(Ch));
    Driver->SetPrice(Ch, 0, 0, 0, 0, Price);
  }

  double Totalizer(int Ch) {
    double total = -1, second = -1;
    Driver->ReadTotalizer(Ch, 0, 0, &total, &second, 0, 0);
    return total;
  }

  // Polls until the dispenser flows (the driver reports filling).
  void PollUntilFilling(int Ch, int Limit = 100) {
    for (int i = 0; i < Limit; ++i) {
      Clock.Advance(kPollStep);
      if (Poll(Ch).StatusCode == kFilling) return;
    }
    FAIL() << "channel " << Ch << " never reported filling";
  }

  // Polls until the dispenser is at its preset; the poll that first sees it is not made.
  void PollUntilAtPreset(int Ch, int Limit = 10000) {
    for (int i = 0; i < Limit && !Pump(Ch).AtPreset(); ++i) {
      Poll(Ch);
      Clock.Advance(kPollStep);
    }
    ASSERT_TRUE(Pump(Ch).AtPreset()) << "channel " << Ch << " never reached its preset";
  }

  // True when a thread other than the caller can take the channel's lock at once.
  bool LockFree(int Ch) { return drvtest::LockFreeElsewhere(*Driver, Ch); }

  drvtest::ModeFileSandbox ModeFile; // no stored modes: every channel is in mode 2
  drvtest::PauseClock Clock;
  drvtest::ScopedPauseHook PausesMoveTheClock{[this](uint32_t Ms) { Clock.Advance(Ms); }};
  sim::Forecourt Forecourt{Clock, ScenarioDispenser()};
  std::unique_ptr<TestDriver> Driver;
};

// Hundredths of a driver figure, which must be a whole number of them.
inline int64_t Hundredths(double Value) { return static_cast<int64_t>(Value * 100.0 + (Value < 0 ? -0.5 : 0.5)); }

} // namespace e2e
