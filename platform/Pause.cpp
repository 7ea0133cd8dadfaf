/*
 * Sends each pause to the installed hook, or to RealSleep when there is none; the hook is atomic,
 * so it can be swapped while other threads pause.
 */
#include "platform/Pause.h"

#include <atomic>

namespace plat {
namespace {
std::atomic<PauseHook> gHook{nullptr};
} // namespace

void Sleep(uint32_t Milliseconds) {
  if (PauseHook hook = gHook.load(std::memory_order_acquire)) {
    hook(Milliseconds);
    return;
  }
  RealSleep(Milliseconds);
}

PauseHook SetPauseHook(PauseHook Hook) { return gHook.exchange(Hook, std::memory_order_acq_rel); }

} // namespace plat
