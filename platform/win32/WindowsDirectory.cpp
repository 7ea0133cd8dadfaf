/*
 * Forwards to Win32; the leading :: keeps the wrapper from calling itself.
 */
#include <windows.h>

#include "platform/WindowsDirectory.h"

namespace plat {
uint32_t GetWindowsDirectoryA(char* Buffer, uint32_t Size) { return ::GetWindowsDirectoryA(Buffer, Size); }
} // namespace plat
