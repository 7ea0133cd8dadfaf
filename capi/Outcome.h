// How a call of the C interface ends: every exception becomes a result code and this thread's
// last error, so nothing raised by the driver (or by the bridge) ever reaches a C host.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "capi/ThisThread.h"
#include "vesk/veskc.h"

namespace capi {

// A bad argument of a C call (a null handle or pointer, an unknown encoding): nothing was done.
class BadArgument : public std::exception {
public:
  explicit BadArgument(std::string Reason) : Why(std::move(Reason)) {}
  const char* what() const noexcept override { return Why.c_str(); }

private:
  std::string Why;
};

// A text that did not fit the caller's buffer; it was cut.
class BufferTooSmall : public std::exception {
public:
  explicit BufferTooSmall(uint32_t Needed);
  const char* what() const noexcept override { return Why.c_str(); }

private:
  std::string Why;
};

// A host callback that answered non-zero: what a C++ slot would have raised. Its message names
// the callback and its answer.
class CallbackFailed : public std::exception {
public:
  CallbackFailed(const char* Owner, const char* Callback, int32_t Answer);
  const char* what() const noexcept override { return Why.c_str(); }
  int32_t Answer() const { return Code; }

private:
  std::string Why;
  int32_t Code;
};

// What a host callback answered. One that raised instead (a C++ host's, on this runtime) counts
// as one that failed with kCallbackRaised: nothing of it passes on into the driver.
constexpr int32_t kCallbackRaised = -1;
template <class Call> int32_t AnswerOf(Call&& Run) noexcept {
  try {
    return Run();
  } catch (...) {
    return kCallbackRaised;
  }
}

// The pointer, or BadArgument naming it when it is null.
template <class T> T& Required(T* Pointer, const char* Name) {
  if (Pointer == nullptr) throw BadArgument(std::string(Name) + " is null");
  return *Pointer;
}

// Records success for the thread and returns VESK_OK.
int32_t Succeeded(ThreadState& Thread) noexcept;
// Called from a catch handler: records the exception being handled as the thread's last error
// and returns its code. Function prefixes the messages of the interface's own errors.
int32_t Failed(ThreadState& Thread, const char* Function) noexcept;

// Runs Body and turns whatever it raises into a result code.
template <class Body> int32_t Guarded(const char* Function, Body&& Run) noexcept {
  ThreadState& thread = ThisThread();
  try {
    Run();
    return Succeeded(thread);
  } catch (...) {
    return Failed(thread, Function);
  }
}

// This thread's last error, as vesk_last_error reads it (changing nothing).
int32_t ReadLastError(int32_t Encoding, char* Buffer, uint32_t Size, uint32_t* Length) noexcept;

// The library's version (vesk/Version.h) into the three outputs, recorded as Function's outcome.
int32_t ReadVersion(const char* Function, int32_t* Major, int32_t* Minor, int32_t* Patch) noexcept;

} // namespace capi
