/*
 * Runs a lock on a CRITICAL_SECTION kept in the object's own bytes from constructor to destructor;
 * the owning thread may enter again, with one Leave for each Enter.
 */
#include <windows.h>

#include <new>

#include "platform/CriticalSection.h"

namespace plat {
namespace {
// Stops the build where the structure would outgrow 64 bytes or 8-byte alignment.
static_assert(sizeof(CRITICAL_SECTION) <= 64 && alignof(CRITICAL_SECTION) <= 8);
CRITICAL_SECTION* Get(unsigned char* storage) { return std::launder(reinterpret_cast<CRITICAL_SECTION*>(storage)); }
} // namespace

TCriticalSection::TCriticalSection() { InitializeCriticalSection(Get(Storage)); }
TCriticalSection::~TCriticalSection() { DeleteCriticalSection(Get(Storage)); }
void TCriticalSection::Enter() { EnterCriticalSection(Get(Storage)); }
void TCriticalSection::Leave() { LeaveCriticalSection(Get(Storage)); }
bool TCriticalSection::TryEnter() { return TryEnterCriticalSection(Get(Storage)) != 0; }

} // namespace plat
