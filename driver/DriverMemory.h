// Where drivers live: memory that a released driver leaves is kept for later drivers of the same
// size, and handed out again only while its address can still give a new driver a stamp of its
// own (LiveDrivers). An address that has served every stamp is retired, never used again, so no
// handler that a dispatcher kept from a released driver can name a later driver.
//
// What this costs: the blocks of released drivers stay with the library (as many as were alive at
// once), and one block is retired for every LiveDrivers::kStamps drivers created at one address.
#pragma once

#include <cstddef>

namespace vesk {

void* AllocateDriver(std::size_t Size);
void FreeDriver(void* Block, std::size_t Size) noexcept;

} // namespace vesk
