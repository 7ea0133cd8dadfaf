// The driver's pauses handed to a test for a scope instead of taken: the platform's pause
// (plat::Sleep) goes through a hook, and this installs one that calls OnPause, on the pausing
// thread, and puts the hook that was there before back when the scope ends. Scopes nest: the
// innermost one gets the pauses.
//
//   drvtest::ScopedPauseHook pauses([&](uint32_t Ms) { Clock.Advance(Ms); });
#pragma once

#include <cstdint>
#include <functional>

#include "platform/Pause.h"

namespace drvtest {

class ScopedPauseHook {
public:
  using Handler = std::function<void(uint32_t Milliseconds)>;
  explicit ScopedPauseHook(Handler OnPause);
  ~ScopedPauseHook();
  ScopedPauseHook(const ScopedPauseHook&) = delete;
  ScopedPauseHook& operator=(const ScopedPauseHook&) = delete;

private:
  static void Forward(uint32_t Milliseconds);

  const Handler OnPause;
  ScopedPauseHook* const Outer;
  const plat::PauseHook Previous;
};

} // namespace drvtest
