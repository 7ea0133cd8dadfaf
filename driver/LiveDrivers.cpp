#include "driver/LiveDrivers.h"

#include <condition_variable>
#include <mutex>
#include <unordered_map>

namespace vesk {
namespace {

struct Registry {
  std::mutex Mutex;
  std::condition_variable Idle;
  struct Entry {
    uint32_t Stamp = 0;
    int Running = 0;      // handler calls under way
    bool Leaving = false; // being released: no new call starts
  };
  std::unordered_map<const void*, Entry> Live;
  // How many drivers each address has held. Kept after they are gone: a kept handler may name
  // any of them. Bounded by the addresses that drivers ever had, which DriverMemory keeps few.
  std::unordered_map<const void*, uint32_t> Placed;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

} // namespace

uint32_t LiveDrivers::Add(const void* Driver) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.Mutex);
  const uint32_t stamp = r.Placed[Driver]++ % kStamps;
  r.Live[Driver] = {.Stamp = stamp};
  return stamp;
}

void LiveDrivers::Remove(const void* Driver) {
  Registry& r = TheRegistry();
  std::unique_lock<std::mutex> lock(r.Mutex);
  auto it = r.Live.find(Driver);
  if (it == r.Live.end()) return;
  // Calls that have started finish first; no new one starts meanwhile.
  it->second.Leaving = true;
  r.Idle.wait(lock, [&] { return it->second.Running == 0; });
  r.Live.erase(it);
}

bool LiveDrivers::Call(const void* Driver, uint32_t Stamp, const std::function<void()>& Fn) {
  Registry& r = TheRegistry();
  Registry::Entry* entry;
  {
    std::lock_guard<std::mutex> lock(r.Mutex);
    auto it = r.Live.find(Driver);
    if (it == r.Live.end() || it->second.Leaving || it->second.Stamp != Stamp) return false;
    entry = &it->second;
    ++entry->Running;
  }
  // The count is taken back on every path, so a release waiting for it is never left hanging.
  // The entry stays where it is meanwhile: only Remove erases it, and it waits for the count.
  struct Done {
    Registry& R;
    Registry::Entry& E;
    ~Done() {
      std::lock_guard<std::mutex> lock(R.Mutex);
      if (--E.Running == 0) R.Idle.notify_all();
    }
  } done{r, *entry};
  Fn();
  return true;
}

bool LiveDrivers::Fresh(const void* Address) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.Mutex);
  auto it = r.Placed.find(Address);
  return it == r.Placed.end() || it->second < kStamps;
}

} // namespace vesk
