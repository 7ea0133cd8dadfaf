#include <windows.h>

#include "platform/Pause.h"

namespace plat {

// Sleep may wake a little before its time on the performance counter's clock; the pause is a
// floor that the dispenser relies on, so top it up until it has really passed.
void RealSleep(uint32_t Milliseconds) {
  LARGE_INTEGER frequency, start, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  const LONGLONG target = start.QuadPart + static_cast<LONGLONG>(Milliseconds) * frequency.QuadPart / 1000;
  ::Sleep(Milliseconds);
  for (;;) {
    QueryPerformanceCounter(&now);
    if (now.QuadPart >= target) return;
    const LONGLONG remaining = (target - now.QuadPart) * 1000 / frequency.QuadPart;
    ::Sleep(static_cast<DWORD>(remaining));
  }
}

} // namespace plat
