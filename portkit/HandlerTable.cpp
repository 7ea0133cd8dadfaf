/*
 * Stores and fetches the two handlers of each channel under that channel's own spin flag, so
 * channels don't wait for one another. The public setters and getters all pass through Put and
 * Get, which choose the handler by member pointer.
 */
#include "portkit/HandlerTable.h"

#include <thread>

namespace portkit {

class HandlerTable::Hold {
public:
  explicit Hold(const Entry& E) : Flag(E.Busy) {
    while (Flag.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  }
  ~Hold() { Flag.clear(std::memory_order_release); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

private:
  std::atomic_flag& Flag;
};

template <class Handler> void HandlerTable::Put(uint8_t Ch, Handler Entry::*Field, Handler Value) {
  Entry& e = Entries[Ch];
  Hold h(e);
  e.*Field = Value;
}

template <class Handler> Handler HandlerTable::Get(uint8_t Ch, Handler Entry::*Field) const {
  const Entry& e = Entries[Ch];
  Hold h(e);
  // The returned copy is made before h is destroyed, so the pair is still guarded while it is
  // read.
  return e.*Field;
}

void HandlerTable::SetReply(uint8_t Ch, ReplyHandler Handler) { Put(Ch, &Entry::Reply, Handler); }
ReplyHandler HandlerTable::Reply(uint8_t Ch) const { return Get(Ch, &Entry::Reply); }
void HandlerTable::SetLineSetup(uint8_t Ch, LineSetupHandler Handler) { Put(Ch, &Entry::LineSetup, Handler); }
LineSetupHandler HandlerTable::LineSetup(uint8_t Ch) const { return Get(Ch, &Entry::LineSetup); }

} // namespace portkit
