// The handlers a dispatcher keeps per channel number (0..255): the reply handler that the driver
// installs before every exchange, and the line-setup handler that it installs when it attaches a
// channel.
//
// The driver installs a handler from each channel's own thread while other threads exchange, so
// every entry may be set and read from several threads at once. An entry is always read whole:
// never the routine of one handler with the object of another.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "vesk/PortDispatcher.h"

namespace portkit {

class HandlerTable {
public:
  void SetReply(uint8_t Ch, ReplyHandler Handler);
  ReplyHandler Reply(uint8_t Ch) const;
  void SetLineSetup(uint8_t Ch, LineSetupHandler Handler);
  LineSetupHandler LineSetup(uint8_t Ch) const;

private:
  // A pair of pointers guarded by a spin flag: it is held only to copy the pair, so a waiter
  // never waits for more than that.
  struct Entry {
    mutable std::atomic_flag Busy;
    ReplyHandler Reply{};
    LineSetupHandler LineSetup{};
  };
  class Hold;
  template <class Handler> void Put(uint8_t Ch, Handler Entry::*Field, Handler Value);
  template <class Handler> Handler Get(uint8_t Ch, Handler Entry::*Field) const;

  std::array<Entry, 256> Entries;
};

} // namespace portkit
