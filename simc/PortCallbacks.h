// A forecourt's vesk_port: the five callbacks of the C interface, their user the forecourt's
// handle. Each is a call on the forecourt (capi/HandleTable.h): it holds the forecourt against a
// release while it runs, and once the forecourt is released every channel of the port answers as
// one without a dispenser does: no reply to any exchange.
//
// The exchange callback hands the exchange to the forecourt with the callback's one buffer for
// both the bytes sent and the reply; the forecourt places a read's reply there and calls the
// reply handler installed on it, which is CaptureHandler's: it notes the reply's length for the
// callback's *reply_len and accepts it. The driver's own handler is the C interface's bridge to
// call once the callback has returned. An exchange that raises (the THROW fault) answers 5 as
// the line's error code after it; no exception leaves a callback.
#pragma once

#include "vesk/PortDispatcher.h"
#include "vesk/vesksim.h"

namespace simc {

vesk_port PortOf(vesk_sim* Handle);
ReplyHandler CaptureHandler();

} // namespace simc
