// The clock the driver's pauses are told by.
//
// Simulated (the default), it moves only when advanced: a test program that links the driver has
// the pause hook advance it by each pause instead of sleeping (drvtest::ScopedPauseHook), so a
// scenario takes no real time and gives the same figures on any machine, and the test advances it
// for the host's own waits. A thread may have a time of its own for a scope (ChannelTime): a
// channel's dispenser then moves only with its own host thread's polls and pauses.
//
// Real, it follows the monotonic clock that a real pause is topped up by (the performance counter
// on Windows, the steady clock elsewhere): the outside host, whose pauses are real, measures them
// on it. Needs nothing of the driver.
#pragma once

#include <cstdint>

#include "sim/Clock.h"

namespace drvtest {

class PauseClock final : public sim::Clock {
public:
  enum class Kind { Simulated, Real };
  explicit PauseClock(Kind K = Kind::Simulated);

  // Milliseconds since the clock began: the calling thread's own time when it has one.
  int64_t NowMs() const override;
  // Moves the calling thread's own time, else the clock, on by Ms.
  void Advance(int64_t Ms);

private:
  const Kind Source;
  const double Origin; // the real clock's reading at the start (Real)
  sim::ManualClock Moved;
};

// Gives the calling thread a time of its own for the scope.
class ChannelTime {
public:
  explicit ChannelTime(sim::ManualClock& Own);
  ~ChannelTime();
  ChannelTime(const ChannelTime&) = delete;
  ChannelTime& operator=(const ChannelTime&) = delete;

private:
  sim::ManualClock* Outer;
};

// The real monotonic clock in milliseconds since an arbitrary fixed point; never goes backwards.
double MonotonicMs();

} // namespace drvtest
