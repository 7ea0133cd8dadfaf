/*
 * Copies a read's reply into the caller's buffer, cut to ReplyMax, and calls the channel's handler
 * on that buffer, not on the source. DeliverReply runs PlaceReply first and stops there when
 * nothing was placed.
 */
#include "portkit/ReplyDelivery.h"

#include <algorithm>
#include <cstring>

namespace portkit {

uint8_t PlaceReply(const uint8_t* Reply, std::size_t Count, uint8_t* Buffer, uint8_t ReplyMax) {
  if (Buffer == nullptr || Reply == nullptr) return 0;
  const auto n = static_cast<uint8_t>(std::min<std::size_t>(Count, ReplyMax));
  // memmove, so that Reply may overlap Buffer.
  if (n != 0) std::memmove(Buffer, Reply, n);
  return n;
}

Delivery CallReplyHandler(const ReplyHandler& Handler, uint8_t Ch, const uint8_t* Bytes, int32_t LastIndex,
                          uint8_t* Length, int32_t Extra, ExchangeLine* Trace) {
  if (Handler.Code == nullptr) return Delivery::NoHandler;
  if (Trace != nullptr) {
    const int32_t count = Length != nullptr ? *Length : LastIndex + 1;
    Trace->NoteHanded(Bytes, count > 0 ? static_cast<std::size_t>(count) : 0);
  }
  return Handler.Code(Handler.Data, Ch, Bytes, LastIndex, Length, Extra) ? Delivery::Accepted : Delivery::Rejected;
}

Delivered DeliverReply(const ReplyHandler& Handler, uint8_t Ch, const uint8_t* Reply, std::size_t Count,
                       uint8_t* Buffer, uint8_t ReplyMax, ExchangeLine* Trace) {
  Delivered d;
  d.Length = PlaceReply(Reply, Count, Buffer, ReplyMax);
  if (d.Length == 0) return d; // NoReply
  // The handler gets a pointer to this copy, so whatever it writes there leaves d.Length at the
  // count placed.
  uint8_t length = d.Length;
  d.Outcome = CallReplyHandler(Handler, Ch, Buffer, static_cast<int32_t>(length) - 1, &length, 0, Trace);
  return d;
}

} // namespace portkit
