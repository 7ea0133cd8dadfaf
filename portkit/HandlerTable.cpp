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

void HandlerTable::SetReply(uint8_t Ch, ReplyHandler Handler) {
  Entry& e = Entries[Ch];
  Hold h(e);
  e.Reply = Handler;
}

ReplyHandler HandlerTable::Reply(uint8_t Ch) const {
  const Entry& e = Entries[Ch];
  Hold h(e);
  return e.Reply;
}

void HandlerTable::SetLineSetup(uint8_t Ch, LineSetupHandler Handler) {
  Entry& e = Entries[Ch];
  Hold h(e);
  e.LineSetup = Handler;
}

LineSetupHandler HandlerTable::LineSetup(uint8_t Ch) const {
  const Entry& e = Entries[Ch];
  Hold h(e);
  return e.LineSetup;
}

} // namespace portkit
