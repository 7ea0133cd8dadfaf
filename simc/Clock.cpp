/*
 * Moves the stepped clock by compare-and-swap and caps the scaled one on reading.
 */
#include "simc/Clock.h"

#include <algorithm>
#include <string>

#include "simc/Records.h"

namespace simc {

void SteppedClock::Advance(int64_t Ms) {
  if (Ms < 0) throw OutOfRange("ms " + std::to_string(Ms) + " is below 0");
  int64_t now = Now.load(std::memory_order_acquire);
  do {
    // Subtracting from the limit cannot overflow. A failed swap reloads now, so the check repeats
    // against the newer time.
    if (Ms > kClockLimitMs - now)
      throw OutOfRange("ms " + std::to_string(Ms) + " would take the clock past " + std::to_string(kClockLimitMs) +
                       " (it is at " + std::to_string(now) + ")");
  } while (!Now.compare_exchange_weak(now, now + Ms, std::memory_order_acq_rel, std::memory_order_acquire));
}

int64_t LimitedScaledClock::NowMs() const { return std::min(Inner.NowMs(), kClockLimitMs); }

} // namespace simc
