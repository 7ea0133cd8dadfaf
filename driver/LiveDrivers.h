// The drivers that are alive, for the handlers that dispatchers keep.
//
// A dispatcher keeps every handler it was given, and nothing takes one back: the driver installs
// a reply handler before each exchange and makes no dispatcher call when it is released. So a
// dispatcher may call a handler whose driver is gone, or whose address now holds a newer driver.
// A handler's object is the driver's address (the binary contract), so its routine tells the
// drivers at one address apart: each driver gets a stamp that no earlier driver at its address
// had, and its handlers' routines are the ones made for that stamp. A handler's routine asks
// here first and does nothing unless a live driver with its stamp is at its address, without
// touching a freed object.
//
// There are kStamps routines of each kind, so an address serves at most kStamps drivers with
// stamps of their own; the drivers' memory (DriverMemory) retires an address before that. A
// driver placed elsewhere (on the stack, inside another object) by a program that links the
// driver itself gets the stamps of its address in turn, wrapping after kStamps.
#pragma once

#include <cstdint>
#include <functional>

namespace vesk {

class LiveDrivers {
public:
  static constexpr uint32_t kStamps = 256;

  // At construction, before any handler of the driver can exist: the driver's stamp.
  static uint32_t Add(const void* Driver);
  // At destruction: once this returns no handler call reaches the driver, and none is running.
  static void Remove(const void* Driver);
  // Runs Fn while the driver at Driver with this stamp is kept alive; false (Fn not run) when
  // there is none.
  static bool Call(const void* Driver, uint32_t Stamp, const std::function<void()>& Fn);
  // Whether a driver placed at Address now would get a stamp that no earlier driver there had.
  static bool Fresh(const void* Address);
};

} // namespace vesk
