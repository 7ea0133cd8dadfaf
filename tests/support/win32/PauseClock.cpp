/*
 * Converts performance counter ticks to milliseconds: at 10,000,000 ticks per second, 25,000 ticks
 * give 2.5.
 */
#include <windows.h>

#include "tests/support/PauseClock.h"

namespace drvtest {

double MonotonicMs() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

} // namespace drvtest
