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
    int Running = 0;      // handler calls under way
    bool Leaving = false; // being released: no new call starts
  };
  std::unordered_map<const void*, Entry> Live;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

} // namespace

void LiveDrivers::Add(const void* Driver) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.Mutex);
  r.Live[Driver] = {};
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

bool LiveDrivers::Call(const void* Driver, const std::function<void()>& Fn) {
  Registry& r = TheRegistry();
  {
    std::lock_guard<std::mutex> lock(r.Mutex);
    auto it = r.Live.find(Driver);
    if (it == r.Live.end() || it->second.Leaving) return false;
    ++it->second.Running;
  }
  // The count is taken back on every path, so a release waiting for it is never left hanging.
  struct Done {
    Registry& R;
    const void* D;
    ~Done() {
      std::lock_guard<std::mutex> lock(R.Mutex);
      if (--R.Live[D].Running == 0) R.Idle.notify_all();
    }
  } done{r, Driver};
  Fn();
  return true;
}

} // namespace vesk
