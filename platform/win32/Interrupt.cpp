#include <windows.h>

#include <atomic>

#include "platform/Interrupt.h"

namespace plat {
namespace {

std::atomic<bool> Requested{false};

// Runs on a thread of its own that the console starts.
BOOL WINAPI OnControl(DWORD Event) {
  if (Event != CTRL_C_EVENT && Event != CTRL_BREAK_EVENT) return FALSE;
  Requested.store(true);
  return TRUE;
}

} // namespace

void CatchInterrupts() { SetConsoleCtrlHandler(OnControl, TRUE); }

bool Interrupted() { return Requested.load(); }

} // namespace plat
