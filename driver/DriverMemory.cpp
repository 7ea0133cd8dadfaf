#include "driver/DriverMemory.h"

#include <atomic>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "driver/LiveDrivers.h"

// A block kept for reuse is poisoned under AddressSanitizer, so a use after release is still
// reported as one.
#if defined(__SANITIZE_ADDRESS__)
#define VESK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESK_ASAN 1
#endif
#endif
#ifdef VESK_ASAN
#include <sanitizer/asan_interface.h>
#define VESK_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define VESK_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define VESK_POISON(p, n) ((void)(p), (void)(n))
#define VESK_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace vesk {
namespace {

struct Blocks {
  std::mutex Mutex;
  std::map<std::size_t, std::vector<void*>> Free; // by size, the last released last
  std::vector<void*> Retired;                     // kept, so that no allocator hands them out

  // When the library is unloaded (or the process ends) the blocks go back to the allocator; a
  // driver released after that goes straight back too.
  ~Blocks() {
    std::lock_guard<std::mutex> lock(Mutex);
    for (auto& [size, blocks] : Free)
      for (void* block : blocks) {
        VESK_UNPOISON(block, size);
        ::operator delete(block);
      }
    for (void* block : Retired) ::operator delete(block);
    Free.clear();
    Retired.clear();
    Gone.store(true);
  }

  static inline std::atomic<bool> Gone{false};
};

Blocks& TheBlocks() {
  static Blocks blocks;
  return blocks;
}

} // namespace

void* AllocateDriver(std::size_t Size) {
  if (Blocks::Gone.load()) return ::operator new(Size);
  Blocks& b = TheBlocks();
  {
    std::lock_guard<std::mutex> lock(b.Mutex);
    auto it = b.Free.find(Size);
    if (it != b.Free.end()) {
      std::vector<void*>& free = it->second;
      while (!free.empty()) {
        void* block = free.back();
        free.pop_back();
        if (LiveDrivers::Fresh(block)) {
          VESK_UNPOISON(block, Size);
          return block;
        }
        VESK_UNPOISON(block, Size);
        b.Retired.push_back(block);
      }
    }
  }
  for (;;) {
    void* block = ::operator new(Size);
    if (LiveDrivers::Fresh(block)) return block;
    // An address where a program that links the driver itself placed drivers of its own (inside
    // other objects) as often as there are stamps: kept, so that the allocator moves on.
    std::lock_guard<std::mutex> lock(b.Mutex);
    b.Retired.push_back(block);
  }
}

void FreeDriver(void* Block, std::size_t Size) noexcept {
  if (Block == nullptr) return;
  if (Blocks::Gone.load()) return ::operator delete(Block);
  Blocks& b = TheBlocks();
  std::lock_guard<std::mutex> lock(b.Mutex);
  try {
    b.Free[Size].push_back(Block);
  } catch (...) {
    // No room to remember it: retired where it is, never handed out again.
    return;
  }
  VESK_POISON(Block, Size);
}

} // namespace vesk
