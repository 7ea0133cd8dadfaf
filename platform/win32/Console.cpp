#include <windows.h>

#include "platform/Console.h"

namespace plat {
void UseUtf8Console() { SetConsoleOutputCP(CP_UTF8); }
} // namespace plat
