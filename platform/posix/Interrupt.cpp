/*
 * Turns SIGINT, SIGTERM and SIGHUP into one flag for the program to poll; the handler only sets
 * it, and nothing here clears it again.
 */
#include <signal.h>

#include <atomic>

#include "platform/Interrupt.h"

namespace plat {
namespace {

std::atomic<bool> Requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void OnSignal(int) { Requested.store(true); }

} // namespace

void CatchInterrupts() {
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &sa, nullptr);
}

bool Interrupted() { return Requested.load(); }

} // namespace plat
