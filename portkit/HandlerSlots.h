// The two handler slots of a dispatcher, kept in a HandlerTable, and the delivery of a read's
// reply to the channel's handler. A rig derives from it and implements the other slots; one that
// records or fails the handler calls overrides these and calls them to keep the handler.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vesk/PortDispatcher.h"
#include "portkit/HandlerTable.h"
#include "portkit/ReplyDelivery.h"

namespace portkit {

class HandlerSlots : public PortDispatcher {
public:
  void VESK_CALL SetReplyHandler(uint8_t Ch, ReplyHandler Handler) override { Handlers.SetReply(Ch, Handler); }
  void VESK_CALL SetLineSetupHandler(uint8_t Ch, LineSetupHandler Handler) override {
    Handlers.SetLineSetup(Ch, Handler);
  }

protected:
  ~HandlerSlots() = default;

  // A read's reply handed to the reply handler installed for Ch (see DeliverReply).
  Delivered Deliver(uint8_t Ch, const uint8_t* Reply, std::size_t Count, uint8_t* Buffer, uint8_t ReplyMax,
                    ExchangeLine* Trace = nullptr) const {
    return DeliverReply(Handlers.Reply(Ch), Ch, Reply, Count, Buffer, ReplyMax, Trace);
  }

  HandlerTable Handlers;
};

} // namespace portkit
