// The drivers that are alive, for the handlers that dispatchers keep.
//
// A dispatcher keeps every handler it was given, and nothing takes one back: the driver installs
// a reply handler before each exchange and makes no dispatcher call when it is released. So a
// dispatcher may call a handler whose driver is gone. The handler's routine asks here first and
// does nothing for a driver that is not alive, without touching the freed object.
//
// Handlers address a driver by its pointer (the binary contract), so a handler of a released
// driver whose memory the allocator has given to a new driver reaches the new one.
#pragma once

#include <functional>

namespace vesk {

class LiveDrivers {
public:
  // At construction, before any handler of the driver can exist.
  static void Add(const void* Driver);
  // At destruction: once this returns no handler call reaches the driver, and none is running.
  static void Remove(const void* Driver);
  // Runs Fn while Driver is kept alive; false (Fn not run) when it is not alive.
  static bool Call(const void* Driver, const std::function<void()>& Fn);
};

} // namespace vesk
