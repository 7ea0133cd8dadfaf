#include <atomic>
#include <mutex>
#include <new>
#include <thread>

#include "platform/CriticalSection.h"

namespace plat {
namespace {

// Re-entrant on top of a plain mutex: the owner enters again by counting, everyone else waits on
// the mutex. Cheaper per poll than a recursive pthread mutex.
struct Impl {
  std::mutex Mutex;
  std::atomic<std::thread::id> Owner{};
  unsigned Depth = 0; // touched only by the owner
};
static_assert(sizeof(Impl) <= 64 && alignof(Impl) <= 8);
Impl& Get(unsigned char* storage) { return *std::launder(reinterpret_cast<Impl*>(storage)); }

} // namespace

TCriticalSection::TCriticalSection() { new (Storage) Impl(); }
TCriticalSection::~TCriticalSection() { Get(Storage).~Impl(); }

void TCriticalSection::Enter() {
  Impl& l = Get(Storage);
  const auto self = std::this_thread::get_id();
  if (l.Owner.load(std::memory_order_relaxed) != self) {
    l.Mutex.lock();
    l.Owner.store(self, std::memory_order_relaxed);
  }
  ++l.Depth;
}

void TCriticalSection::Leave() {
  Impl& l = Get(Storage);
  if (--l.Depth == 0) {
    l.Owner.store(std::thread::id(), std::memory_order_relaxed);
    l.Mutex.unlock();
  }
}

bool TCriticalSection::TryEnter() {
  Impl& l = Get(Storage);
  const auto self = std::this_thread::get_id();
  if (l.Owner.load(std::memory_order_relaxed) != self) {
    if (!l.Mutex.try_lock()) return false;
    l.Owner.store(self, std::memory_order_relaxed);
  }
  ++l.Depth;
  return true;
}

} // namespace plat
