/*
 * Holds the single definition of the drivers' shared state, starting with no current driver.
 */
#include "driver/LibraryState.h"

namespace vesk {

PerChannel<ChannelValue<uint8_t>> ReplyLen;
PerChannel<ReplyRecord> RepliesOfAnyDriver;
std::atomic<bool> MenuPending{true};
std::atomic<TVM30*> Driver{nullptr};

} // namespace vesk
