/*
 * Scales elapsed steady time by a constant factor; a speed of zero, below zero or NaN counts as
 * 1.0.
 */
#include "sim/Clock.h"

namespace sim {

ScaledClock::ScaledClock(double Speed) : Origin(std::chrono::steady_clock::now()), Factor(Speed > 0 ? Speed : 1.0) {}

int64_t ScaledClock::NowMs() const {
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - Origin;
  return static_cast<int64_t>(elapsed.count() * Factor);
}

} // namespace sim
