// One channel's filling day, run through the driver's table as a host runs it: line and price,
// the counter, the preset, the start, then polls until the dispenser has reached its preset and
// the driver's own reset has ended the filling; then the counter again.
//
// A failed operation is shown to the operator and tried again. A dispenser that stays at its
// preset after the driver's reset, or that the driver does not reset, is reset by the host, so
// every channel ends idle whatever the line did. The figures kept are the driver's last ones
// before any reset of the host's.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "vesk/VM30.h"
#include "sim/Dispenser.h"
#include "sim/Forecourt.h"
#include "demo/Board.h"

namespace demo {

// The longest deadline a filling gets: far beyond any day, and well within what a clock's
// durations can carry (nanoseconds in 64 bits).
inline constexpr int64_t kLongestDeadlineMs = int64_t{1} << 40; // about 35 years

// Real time a filling of Litres at FlowPerMinute litres a minute (after NozzleDelayMs of
// simulated time) may take with simulated time running Speed times real time and HoldPolls polls
// PollMs apart at its end, before the host gives up on it: three times what it should take, and
// ten seconds more. Saturates at kLongestDeadlineMs, for any arguments.
int64_t FillingDeadlineMs(double Litres, double FlowPerMinute, int64_t NozzleDelayMs, double Speed, int HoldPolls,
                          int PollMs);

struct AttendantSettings {
  int PollMs = 25;         // real time between two polls
  int Retries = 20;        // attempts of a failing operation
  int CounterReads = 1;    // readings of the counter that must agree (2 on a faulty line)
  int HoldGracePolls = 48; // polls at the preset beyond the driver's 72 before the host resets
  int64_t DeadlineMs = 0;  // real time for the whole filling; the host resets after it
};

enum class Ending : uint8_t {
  DriverReset, // the driver ended the filling at the preset, as it should
  HostReset,   // the host had to reset: the dispenser ignored the driver's reset, or got none
  EndedEarly,  // the filling ended before its preset (a reset that a fault provoked)
  Failed,      // the channel could not be set up or started, or ran out of time
};

// Why the host reset a dispenser itself.
enum class HostResetCause : uint8_t {
  None,
  IgnoredDriverReset, // the dispenser stayed at its preset after the driver's reset
  NoDriverReset,      // the driver held the dispenser at its preset and never reset it
  TooLong,            // the filling ran out of time
  NotIdle,            // the dispenser was not idle after the counter read
};

// What the driver reported on the polls of one filling, from its start until it ended.
struct PollTally {
  int Polls = 0;
  int Raised = 0;               // polls whose GetStatus raised
  int LinkDown = 0;             // polls after which the driver's link state was not 1
  std::array<int, 256> Codes{}; // polls that returned each host status code
};

// The operation the attendant gave up on, after every attempt raised.
struct GaveUp {
  std::string Operation;
  std::string Message1251; // the last attempt's message, as the driver gave it
  int Attempts = 0;
};

struct ChannelResult {
  ChannelPlan Plan;
  Ending EndedBy = Ending::Failed;
  std::string Problem;             // why, when Failed
  int64_t Before = -1, After = -1; // the counter, hundredths of a litre; -1 unknown
  int64_t Volume = 0, Money = 0;   // the driver's figures: hundredths and cents
  sim::FillingFigures Pump;        // the dispenser's own
  int Messages = 0;                // operator messages shown for the channel
  PollTally Seen;
  GaveUp Abandoned; // Operation empty when the attendant never gave up
  HostResetCause HostReset = HostResetCause::None;
  sim::LineStats Line; // the channel's line when its day was over

  // Money of the driver's volume at the channel's price, rounded half up by the host itself.
  int64_t HostMoney() const { return sim::MoneyOf(Volume, Plan.PriceCents); }
  bool VolumeAgrees() const { return Volume == Pump.Volume; }
  bool MoneyAgrees() const { return Money == Pump.Money && Money == HostMoney(); }
  bool CounterAgrees() const { return Before >= 0 && After >= 0 && After - Before == Volume; }
  bool Agrees() const {
    return EndedBy != Ending::Failed && Pump.ReachedPreset && VolumeAgrees() && MoneyAgrees() && CounterAgrees();
  }
};

class Attendant {
public:
  Attendant(TVM30& Driver, sim::Dispenser& Pump, const ChannelPlan& Plan, std::size_t Index, Board& B,
            const AttendantSettings& Settings);
  // The day; the result's Line is left for the owner of the forecourt to fill in.
  ChannelResult Run();

private:
  void Day(ChannelResult& R);
  bool Attempt(const char* Operation, const std::function<void()>& Op, const char* Note = "trying again");
  bool ReadCounter(int64_t& Out);
  bool Preset();
  void Poll();
  void HostReset(HostResetCause Cause, const char* Why);
  void Show(Stage S);
  void Pause() const;

  TVM30& Driver;
  sim::Dispenser& Pump;
  const ChannelPlan Plan;
  const std::size_t Index;
  Board& Shared;
  const AttendantSettings Settings;
  ChannelLive Live;
  PollTally Seen;
  GaveUp Abandoned;
  HostResetCause ResetCause = HostResetCause::None;
};

} // namespace demo
