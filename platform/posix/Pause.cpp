#include <chrono>
#include <thread>

#include "platform/Pause.h"

namespace plat {
void RealSleep(uint32_t Milliseconds) {
  // sleep_until on a steady clock never returns early, even when interrupted.
  std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds));
}
} // namespace plat
