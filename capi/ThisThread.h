// What a C interface keeps for each host thread: its last outcome, and the calls it has in
// progress on the objects that the host holds by handle. One look-up of the thread's state serves
// a whole call (on Windows a thread-local look-up is a function call of its own).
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
  const CallFrame* Innermost = nullptr; // the innermost call in progress on an object of a handle table
};

// The calling thread's state, made at its first call, freed when the thread ends.
ThreadState& ThisThread();

// A call of this thread on the object that Handle names in Table (capi/HandleTable.h), in
// progress while the frame lives. Calls nest: a callback of one call may make another.
struct CallFrame {
  CallFrame(ThreadState& T, const void* In, std::uintptr_t H) : Thread(T), Table(In), Handle(H), Outer(T.Innermost) {
    T.Innermost = this;
  }
  ~CallFrame() { Thread.Innermost = Outer; }
  CallFrame(const CallFrame&) = delete;
  CallFrame& operator=(const CallFrame&) = delete;

  ThreadState& Thread;
  const void* const Table;
  const std::uintptr_t Handle;
  const CallFrame* const Outer;
};

// Whether the thread has a call in progress on the object of Handle in Table.
inline bool InCallOn(const ThreadState& Thread, const void* Table, std::uintptr_t Handle) {
  for (const CallFrame* frame = Thread.Innermost; frame != nullptr; frame = frame->Outer)
    if (frame->Table == Table && frame->Handle == Handle) return true;
  return false;
}

} // namespace capi
