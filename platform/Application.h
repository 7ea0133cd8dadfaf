// The application object of the UI platform: the host's main window handle, which the
// programming dialog uses as its owner.
#pragma once

#include <atomic>

namespace plat {

struct TApplication {
  // HWND on Windows. Atomic: every factory call sets it, and hosts may create drivers from
  // several threads at once.
  std::atomic<void*> Handle{nullptr};
};

extern TApplication Application;

} // namespace plat
