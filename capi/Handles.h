// The drivers a C host holds, by handle.
//
// A handle is not the driver's address: it names a place in a table of the library's and the
// generation of the driver in that place, so a handle that is not, or no longer, a live driver
// (released, released twice, never made, or its place taken by a newer driver) is told apart
// without touching the memory of a driver that is gone.
//
// Every call on a driver holds it for as long as it runs (one atomic step in, one out). A release
// stops new calls at once, waits for the calls of other threads that are in progress, then sends
// the driver's closing commands and frees it. A release on a thread that is inside one of the
// driver's own callbacks is refused: the call around it is still running in the driver.
#pragma once

#include <atomic>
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
// being released by another thread included), and when this thread is inside one of its
// callbacks.
void Release(vesk_driver* Handle);

// A call on a live driver: holds it against a release while the object lives. BadArgument when
// Handle is not a live driver (or one being released, unless this thread is inside one of its
// callbacks: a call made from there belongs to the call in progress).
class Held {
public:
  explicit Held(vesk_driver* Handle);
  ~Held();
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

  Driver& operator*() const { return *Object; }
  Driver* operator->() const { return Object; }

private:
  std::atomic<uint64_t>* State;
  Driver* Object;
};

// Marks this thread as inside one of the callbacks of Handle's driver while the object lives.
class InsideCallback {
public:
  explicit InsideCallback(vesk_driver* Handle);
  ~InsideCallback();
  InsideCallback(const InsideCallback&) = delete;
  InsideCallback& operator=(const InsideCallback&) = delete;

private:
  friend bool IsInsideCallback(vesk_driver* Handle);
  vesk_driver* const Handle;
  InsideCallback* const Outer;
};

// Whether this thread is inside one of the callbacks of Handle's driver.
bool IsInsideCallback(vesk_driver* Handle);

} // namespace capi
