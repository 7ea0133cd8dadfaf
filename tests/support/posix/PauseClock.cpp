#include "tests/support/PauseClock.h"

#include <chrono>

namespace host {

double MonotonicMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

} // namespace host
