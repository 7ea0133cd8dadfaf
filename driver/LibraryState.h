// State shared by every driver object of the loaded library.
#pragma once

#include <atomic>
#include <cstdint>

#include "driver/ChannelValue.h"

class TVM30;

namespace vesk {

// Length of the last reply seen for each channel by any driver's reply handler.
// Every construction of a driver clears it.
extern PerChannel<ChannelValue<uint8_t>> ReplyLen;

// What the reply handlers saw, never cleared: a count of replies in the high 24 bits and the
// last length in the low 8. A poll compares it before and after its exchange, so a driver
// created during the exchange (which clears ReplyLen) cannot make the poll lose its reply.
extern PerChannel<std::atomic<uint32_t>> ReplyStamp;

// The programming menu item has not been installed yet.
extern std::atomic<bool> MenuPending;

// The most recently created driver, used by the programming dialog; cleared when that driver
// is released, so the dialog never reaches a released object.
extern std::atomic<TVM30*> Driver;

} // namespace vesk
