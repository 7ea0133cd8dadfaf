// A driver as the C host holds it: the table, and the bridge that is its dispatcher. The
// registry (capi/Handles.h) owns it and deletes the table on its release, before the rest.
#pragma once

#include "capi/PortBridge.h"
#include "vesk/VM30.h"
#include "vesk/veskc.h"

namespace capi {

struct Driver {
  explicit Driver(const vesk_port& Callbacks) : Port(Callbacks) {}
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  PortBridge Port;
  TVM30* Table = nullptr;
};

} // namespace capi
