#include <atomic>
#include <cstdint>
#include <new>
#include <thread>

#include "platform/CriticalSection.h"

namespace plat {
namespace {

// Re-entrant: the owner enters again by counting; everyone else takes the lock word, a mutex of
// three states that puts waiters to sleep (C++20 wait/notify, a futex on Linux). Entering and
// leaving a free lock is one atomic exchange each and no call into the C library, which counts
// on every poll.
struct Impl {
  static constexpr uint32_t kFree = 0;
  static constexpr uint32_t kHeld = 1;
  static constexpr uint32_t kHeldWithWaiters = 2;

  std::atomic<uint32_t> State{kFree};
  std::atomic<std::thread::id> Owner{};
  unsigned Depth = 0; // touched only by the owner

  void Lock() {
    uint32_t seen = kFree;
    if (State.compare_exchange_strong(seen, kHeld, std::memory_order_acquire)) return;
    // Contended: mark the lock as having waiters and sleep until it is free.
    if (seen != kHeldWithWaiters) seen = State.exchange(kHeldWithWaiters, std::memory_order_acquire);
    while (seen != kFree) {
      State.wait(kHeldWithWaiters, std::memory_order_relaxed);
      seen = State.exchange(kHeldWithWaiters, std::memory_order_acquire);
    }
  }
  bool TryLock() {
    uint32_t seen = kFree;
    return State.compare_exchange_strong(seen, kHeld, std::memory_order_acquire);
  }
  void Unlock() {
    if (State.exchange(kFree, std::memory_order_release) == kHeldWithWaiters) State.notify_one();
  }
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
    l.Lock();
    l.Owner.store(self, std::memory_order_relaxed);
  }
  ++l.Depth;
}

void TCriticalSection::Leave() {
  Impl& l = Get(Storage);
  if (--l.Depth == 0) {
    l.Owner.store(std::thread::id(), std::memory_order_relaxed);
    l.Unlock();
  }
}

bool TCriticalSection::TryEnter() {
  Impl& l = Get(Storage);
  const auto self = std::this_thread::get_id();
  if (l.Owner.load(std::memory_order_relaxed) != self) {
    if (!l.TryLock()) return false;
    l.Owner.store(self, std::memory_order_relaxed);
  }
  ++l.Depth;
  return true;
}

} // namespace plat
