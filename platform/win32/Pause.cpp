#include <windows.h>

#include "platform/Pause.h"

namespace plat {
void RealSleep(uint32_t Milliseconds) { ::Sleep(Milliseconds); }
} // namespace plat
