// The fixed pauses of the driver. They go through a hook so that tests record them in order
// instead of sleeping, and benchmarks can measure the real ones.
#pragma once

#include <cstdint>

namespace plat {

using PauseHook = void (*)(uint32_t Milliseconds);

// Pauses the calling thread (Win32 Sleep, or a POSIX sleep), unless a hook is installed.
void Sleep(uint32_t Milliseconds);

// Installs a hook (nullptr restores real sleeping) and returns the previous one.
PauseHook SetPauseHook(PauseHook Hook);

// The real sleep, whatever hook is installed.
void RealSleep(uint32_t Milliseconds);

} // namespace plat
