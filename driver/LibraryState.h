// State shared by every driver object of the loaded library.
#pragma once

#include <atomic>
#include <cstdint>

#include "driver/ChannelValue.h"
#include "driver/ReplyRecord.h"

class TVM30;

namespace vesk {

// Length of the last reply seen for each channel by any driver's reply handler.
// Every construction of a driver clears it.
extern PerChannel<ChannelValue<uint8_t>> ReplyLen;

// What any driver's reply handler saw (a count of replies and the last length), never cleared:
// a poll compares it before and after its exchange, so a driver created meanwhile (which clears
// ReplyLen) cannot make it lose its reply.
extern PerChannel<ReplyRecord> RepliesOfAnyDriver;

// The programming menu item has not been installed yet.
extern std::atomic<bool> MenuPending;

// The most recently created driver, used by the programming dialog; cleared when that driver
// is released, so the dialog never reaches a released object.
extern std::atomic<TVM30*> Driver;

} // namespace vesk
