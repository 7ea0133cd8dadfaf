#include <mutex>
#include <new>

#include "platform/CriticalSection.h"

namespace plat {
namespace {
using Impl = std::recursive_mutex;
static_assert(sizeof(Impl) <= 64 && alignof(Impl) <= 8);
Impl& Get(unsigned char* storage) { return *std::launder(reinterpret_cast<Impl*>(storage)); }
} // namespace

TCriticalSection::TCriticalSection() { new (Storage) Impl(); }
TCriticalSection::~TCriticalSection() { Get(Storage).~Impl(); }
void TCriticalSection::Enter() { Get(Storage).lock(); }
void TCriticalSection::Leave() { Get(Storage).unlock(); }
bool TCriticalSection::TryEnter() { return Get(Storage).try_lock(); }

} // namespace plat
