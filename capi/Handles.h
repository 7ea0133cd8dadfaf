// The drivers a C host holds, by handle: the library's table of them (capi/HandleTable.h), whose
// release sends a driver's closing commands before it frees it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "capi/Driver.h"
#include "capi/HandleTable.h"
#include "vesk/veskc.h"

namespace capi {

// The table of the library's drivers.
HandleTable& Drivers();

// Registers Made under a new handle: Build completes it (its table) before the handle names it.
// std::runtime_error when no place is free; whatever Build raises passes on.
vesk_driver* Register(std::unique_ptr<Driver> Made, const std::function<void(Driver&)>& Build);

// Releases the driver of Handle: new calls refused, the other threads' calls ended, the closing
// commands sent (their callbacks may call the driver), then freed. BadArgument when Handle is not
// a live driver (one being released by another thread included), and when this thread has a call
// in progress on it (the release comes from inside one of its callbacks).
void Release(vesk_driver* Handle);

// What a call does with its driver, by reference: no copy, no allocation.
class DriverBody {
public:
  template <class Body>
  DriverBody(Body& Run) : Object(&Run), Call([](void* O, Driver& D) { (*static_cast<Body*>(O))(D); }) {}
  void operator()(Driver& D) const { Call(Object, D); }

private:
  void* Object;
  void (*Call)(void*, Driver&);
};

// Runs Body on the driver of Handle, held against a release while it runs and marked as a call
// of this thread on it, and turns whatever is raised into the result code, recorded as the
// thread's last error (Function names the interface's own errors). BadArgument's code when
// Handle is not a live driver, or is one being released (unless this thread has a call in
// progress on it: a call made from inside that one belongs to it).
int32_t CallOn(const char* Function, vesk_driver* Handle, DriverBody Body) noexcept;

// The most recently made driver that is still alive (null when none is): the one the
// programming dialog works on, when the host makes its drivers through this interface alone.
vesk_driver* Latest();

// Marks Handle's driver as in a call of Thread while the frame lives (the programming dialog's).
inline CallFrame MarkedCall(ThreadState& Thread, vesk_driver* Handle) {
  return CallFrame(Thread, &Drivers(), reinterpret_cast<std::uintptr_t>(Handle));
}

} // namespace capi
