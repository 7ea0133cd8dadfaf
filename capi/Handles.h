// The drivers a C host holds, by handle.
//
// A handle is not the driver's address: it names a place in a table of the library's and the
// generation of the driver in that place, so a handle that is not, or no longer, a live driver
// (released, released twice, never made, or its place taken by a newer driver) is told apart
// without touching the memory of a driver that is gone.
//
// Every call on a driver holds it for as long as it runs (one atomic step in, one out). A release
// stops new calls at once, waits for the calls of other threads that are in progress, then sends
// the driver's closing commands and frees it. A release on a thread that has a call in progress
// on the driver (from inside one of its callbacks) is refused: that call still runs in it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "capi/Driver.h"
#include "vesk/veskc.h"

namespace capi {

// Registers Made under a new handle: Build completes it (its table) before the handle names it.
// std::runtime_error when every place is taken; whatever Build raises passes on.
vesk_driver* Register(std::unique_ptr<Driver> Made, const std::function<void(Driver&)>& Build);

// Releases the driver of Handle as above. BadArgument when Handle is not a live driver (one
// being released by another thread included), and when this thread has a call in progress on
// it (the release comes from inside one of its callbacks).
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

} // namespace capi
