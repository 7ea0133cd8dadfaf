/*
 * Reads the steady clock as fractional milliseconds: 1,500 microseconds give 1.5.
 */
#include <chrono>

#include "tests/support/PauseClock.h"

namespace drvtest {

double MonotonicMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

} // namespace drvtest
