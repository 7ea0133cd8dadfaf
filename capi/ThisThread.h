// What the C interface keeps for each host thread: its last outcome, and the driver calls it has
// in progress. One look-up of the thread's state serves a whole call (on Windows a thread-local
// look-up is a function call of its own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vesk/veskc.h"

namespace capi {

struct CallFrame;

// The last outcome; its text is Windows-1251, as the driver's messages are, but for the file name
// it may hold (NameLength bytes from NameAt), in the file system's encoding.
struct LastError {
  int32_t Code = VESK_OK;
  std::string Text;
  std::size_t NameAt = 0;
  std::size_t NameLength = 0;
};

struct ThreadState {
  LastError Last;
  const CallFrame* Innermost = nullptr; // the innermost call in progress on a driver
};

ThreadState& ThisThread();

// A call of this thread on a driver, in progress while the object lives. Calls nest: a callback
// of one call may make another.
struct CallFrame {
  CallFrame(ThreadState& T, vesk_driver* H) : Thread(T), Handle(H), Outer(T.Innermost) { T.Innermost = this; }
  ~CallFrame() { Thread.Innermost = Outer; }
  CallFrame(const CallFrame&) = delete;
  CallFrame& operator=(const CallFrame&) = delete;

  ThreadState& Thread;
  vesk_driver* const Handle;
  const CallFrame* const Outer;
};

// Whether the thread has a call in progress on Handle's driver.
inline bool InCallOn(const ThreadState& Thread, vesk_driver* Handle) {
  for (const CallFrame* frame = Thread.Innermost; frame != nullptr; frame = frame->Outer)
    if (frame->Handle == Handle) return true;
  return false;
}

} // namespace capi
