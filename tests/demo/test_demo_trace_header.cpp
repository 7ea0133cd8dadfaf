// The trace's header line, which says what ran.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "demo/WireTrace.h"

namespace demo {
namespace {

using namespace std::chrono;

TEST(DemoHexDump, TheTraceHeaderSaysWhatRan) {
  // The extra 250 ms must not show: the header gives whole seconds, so 14 hours and a quarter
  // second prints as 14:00:00Z.
  const system_clock::time_point at = sys_days{year{2025} / 1 / 30} + hours{14} + milliseconds{250};
  EXPECT_EQ(TraceHeader(at, "v2.50#Протокол к VESK-01", "libVESK.so", "--channels 4 --seed 1"),
            "# vesk-demo trace 2025-01-30T14:00:00Z; driver v2.50#Протокол к VESK-01 (libVESK.so); options "
            "--channels 4 --seed 1; times in seconds since the start");
}

} // namespace
} // namespace demo
