// The clocks of a forecourt of the simulator's C interface: the simulation's own (sim/Clock.h),
// held to the most time that every figure of a filling stays exact at, so that no step of the
// host's and no run of a scaled clock ever overflows one.
#pragma once

#include <atomic>
#include <cstdint>

#include "sim/Clock.h"

namespace simc {

// 10^13 ms, some 317 years: the product of a flow's time and its rate (at most 1000 l/min, 100,000
// hundredths a minute) stays below 2^63.
constexpr int64_t kClockLimitMs = 10000000000000;

// Moves only by Advance, and never past the limit.
class SteppedClock final : public sim::Clock {
public:
  int64_t NowMs() const override { return Now.load(std::memory_order_acquire); }
  // Moves on by Ms >= 0. OutOfRange, and the clock unchanged, for a step below 0 or past the limit.
  void Advance(int64_t Ms);

private:
  std::atomic<int64_t> Now{0};
};

// Real time times a speed, stopping at the limit.
class LimitedScaledClock final : public sim::Clock {
public:
  explicit LimitedScaledClock(double Speed) : Inner(Speed) {}
  int64_t NowMs() const override;

private:
  sim::ScaledClock Inner;
};

} // namespace simc
