/*
 * Makes drivers, runs host calls on them and releases them, all through one HandleTable. A handle
 * crosses the C boundary as a vesk_driver pointer that only carries the table's integer and is not
 * dereferenced here. CallOn turns exceptions into result codes, while Register and Release let
 * theirs through to the caller.
 */
#include "capi/Handles.h"

#include <atomic>

#include "capi/Outcome.h"
#include "capi/ThisThread.h"

namespace capi {
namespace {

std::uintptr_t ValueOf(vesk_driver* Handle) { return reinterpret_cast<std::uintptr_t>(Handle); }

std::atomic<vesk_driver*> gLatest{nullptr};

} // namespace

HandleTable& Drivers() {
  static HandleTable* table =
      new HandleTable("driver", "driver", [](void* Object) { delete static_cast<Driver*>(Object); });
  return *table;
}

vesk_driver* Register(std::unique_ptr<Driver> Made, const std::function<void(Driver&)>& Build) {
  // Made still owns the driver while Build runs, so a Build that raises frees it.
  auto* handle = reinterpret_cast<vesk_driver*>(Drivers().Register(Made.get(), [&] { Build(*Made); }));
  Made.release(); // the table's now
  gLatest.store(handle, std::memory_order_relaxed);
  return handle;
}

void Release(vesk_driver* Handle) {
  // The closing commands: their callbacks run on this thread and may still call the driver.
  Drivers().Release(ValueOf(Handle), ThisThread(), [](void* Object) { delete static_cast<Driver*>(Object)->Table; });
}

int32_t CallOn(const char* Function, vesk_driver* Handle, DriverBody Body) noexcept {
  ThreadState& thread = ThisThread();
  try {
    const HandleTable::Call call(Drivers(), ValueOf(Handle), thread);
    Body(*static_cast<Driver*>(call.Object()));
    return Succeeded(thread);
  } catch (...) {
    return Failed(thread, Function);
  }
}

vesk_driver* Latest() {
  // May name a driver released since; handles are not reused, so Live tells it apart.
  vesk_driver* latest = gLatest.load(std::memory_order_relaxed);
  return Drivers().Live(ValueOf(latest)) ? latest : nullptr;
}

} // namespace capi
