// Simulated time. Dispensers fill by the clock they are given: a manual clock that tests move
// by hand (no real time passes, so nothing depends on the machine's speed), or a clock that runs
// a chosen number of times faster than real time for the demo.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace sim {

class Clock {
public:
  virtual ~Clock() = default;
  // Milliseconds of simulated time since the clock began.
  virtual int64_t NowMs() const = 0;
};

// Moves only when told to. Safe to read and advance from any thread.
class ManualClock final : public Clock {
public:
  int64_t NowMs() const override { return Now.load(std::memory_order_acquire); }
  void Advance(int64_t Ms) { Now.fetch_add(Ms, std::memory_order_acq_rel); }

private:
  std::atomic<int64_t> Now{0};
};

// Real (steady) time since construction, times Speed.
class ScaledClock final : public Clock {
public:
  explicit ScaledClock(double Speed = 1.0);
  int64_t NowMs() const override;
  double Speed() const { return Factor; }

private:
  std::chrono::steady_clock::time_point Origin;
  double Factor;
};

} // namespace sim
