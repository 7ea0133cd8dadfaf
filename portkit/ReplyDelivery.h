// Handing a read's reply to the channel's reply handler, the one way for every rig.
//
// A read places at most ReplyMax bytes in the reply buffer and calls the reply handler with the
// channel, the buffer, the index of the last byte (count - 1), the count as the length and an
// extra argument of 0. A read that got nothing back calls no handler: there is no reply to hand
// over, and a last index of -1 would point before the buffer. Delivery then reports NoReply and
// the rig returns its own no-reply result.
//
// CallReplyHandler calls a handler with any last index and length at all, for the rigs that play
// a hostile dispatcher on purpose (and for the recorder, which passes on what it was given).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vesk/PortDispatcher.h"
#include "portkit/ExchangeTrace.h"

namespace portkit {

enum class Delivery : uint8_t {
  Accepted,  // the handler took the reply
  Rejected,  // the handler refused it
  NoHandler, // none installed: the bytes are in the buffer and nobody was told
  NoReply,   // nothing came back: nothing placed, no handler called
};

struct Delivered {
  Delivery Outcome = Delivery::NoReply;
  uint8_t Length = 0; // the bytes placed in the buffer, handed over as they are

  bool HandedOver() const { return Outcome == Delivery::Accepted || Outcome == Delivery::Rejected; }
};

// Copies at most ReplyMax of the Count bytes of Reply into Buffer; returns how many (0 when
// Buffer is null).
uint8_t PlaceReply(const uint8_t* Reply, std::size_t Count, uint8_t* Buffer, uint8_t ReplyMax);

// A read's reply placed in Buffer and handed to Handler. A rig that traces passes its line: the
// reply is noted in it before the handler runs, so the line shows it even if the handler throws.
Delivered DeliverReply(const ReplyHandler& Handler, uint8_t Ch, const uint8_t* Reply, std::size_t Count,
                       uint8_t* Buffer, uint8_t ReplyMax, ExchangeLine* Trace = nullptr);

// Calls Handler as given (NoHandler when it has no routine). The traced reply is Length bytes
// (LastIndex + 1 when Length is null).
Delivery CallReplyHandler(const ReplyHandler& Handler, uint8_t Ch, const uint8_t* Bytes, int32_t LastIndex,
                          uint8_t* Length, int32_t Extra = 0, ExchangeLine* Trace = nullptr);

} // namespace portkit
