#include "tests/support/PauseClock.h"

#include <cmath>

namespace drvtest {
namespace {

// The clock of the thread that stands for one channel's host, when it has one of its own.
thread_local sim::ManualClock* tOwnTime = nullptr;

} // namespace

PauseClock::PauseClock(Kind K) : Source(K), Origin(K == Kind::Real ? MonotonicMs() : 0.0) {}

int64_t PauseClock::NowMs() const {
  if (tOwnTime) return tOwnTime->NowMs();
  const int64_t real = Source == Kind::Real ? static_cast<int64_t>(std::floor(MonotonicMs() - Origin)) : 0;
  return real + Moved.NowMs();
}

void PauseClock::Advance(int64_t Ms) { (tOwnTime ? *tOwnTime : Moved).Advance(Ms); }

ChannelTime::ChannelTime(sim::ManualClock& Own) : Outer(tOwnTime) { tOwnTime = &Own; }

ChannelTime::~ChannelTime() { tOwnTime = Outer; }

} // namespace drvtest
