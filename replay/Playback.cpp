/*
 * Plays the recorded side of the line. Expect queues exchanges by channel, and each one the driver
 * makes is checked against the front of its channel's queue, then taken off and answered from it.
 * The first difference is kept in Found, which makes every later exchange fail.
 */
#include "replay/Playback.h"

#include <stdexcept>

#include "portkit/ReplyDelivery.h"

namespace replay {

std::string Request(const portkit::TracedExchange& E) {
  if (!E.Read) return portkit::Hex(E.Bytes);
  return "read wait=" + std::to_string(E.Wait) + " max=" + std::to_string(E.ReplyMax);
}

PlaybackPort::PlaybackPort() {
  // Both tables cover every uint8_t, so the queries need no range check.
  Link.fill(1);
  ErrorCode.fill(1);
}

void PlaybackPort::Expect(const RecordedExchange& X) {
  if (X.E.Ch >= 1 && X.E.Ch <= 32) Queues[X.E.Ch].push_back(X);
}

// The pointer is good until the driver makes that exchange, which takes it off the queue.
const RecordedExchange* PlaybackPort::Next(uint8_t Ch, std::size_t Skip) const {
  if (Ch < 1 || Ch > 32 || Skip >= Queues[Ch].size()) return nullptr;
  return &Queues[Ch][Skip];
}

const RecordedExchange* PlaybackPort::Unmade() const {
  const RecordedExchange* first = nullptr;
  // Comparing the fronts is enough, as long as Expect was given each channel's exchanges in trace
  // order.
  for (const auto& q : Queues)
    if (!q.empty() && (!first || q.front().At < first->At)) first = &q.front();
  return first;
}

void PlaybackPort::Differ(Difference D) {
  if (!Found) Found = std::move(D);
}

int32_t VESK_CALL PlaybackPort::Exchange(uint8_t Ch, uint8_t Ch2, uint8_t* Send, uint8_t SendLen, uint8_t* Reply,
                                         uint8_t Wait, uint8_t ReplyMax) {
  if (Found || Silent) return 1;
  ++Count;
  portkit::TracedExchange asked;
  asked.Ch = Ch;
  asked.Ch2 = Ch2;
  asked.Read = SendLen == 0;
  if (!asked.Read) asked.Bytes.assign(Send, Send + SendLen);
  asked.Wait = Wait;
  asked.ReplyMax = ReplyMax;
  if (Ch < 1 || Ch > 32 || Queues[Ch].empty()) {
    Differ({{}, Ch, "nothing more on the channel", Request(asked)});
    return 1;
  }
  const RecordedExchange& next = Queues[Ch].front();
  // A read's recorded bytes are its reply, not something asked, so they are not compared.
  const bool same = next.E.Read == asked.Read && next.E.Ch2 == Ch2 && next.E.Wait == Wait &&
                    next.E.ReplyMax == ReplyMax && (asked.Read || next.E.Bytes == asked.Bytes);
  if (!same) {
    Differ({next.At, Ch, Request(next.E), Request(asked)});
    return 1;
  }
  const RecordedExchange r = std::move(Queues[Ch].front());
  Queues[Ch].pop_front();
  // Set before the throw and the handler call, so a query made from either already gets the
  // recorded answer.
  Link[Ch] = r.LinkAfter;
  ErrorCode[Ch] = r.ErrorCode;
  if (r.E.Raised) throw std::runtime_error(r.What.empty() ? "recorded exchange raised" : r.What);
  if (r.E.Read && r.E.Handed) {
    const uint8_t n = portkit::PlaceReply(r.E.Bytes.data(), r.E.Bytes.size(), Reply, ReplyMax);
    uint8_t length = n;
    // The handler gets the reply's last index, not its length: 4 for 5 bytes, -1 for none.
    portkit::CallReplyHandler(Handlers.Reply(Ch), Ch, Reply, static_cast<int32_t>(n) - 1, &length);
  }
  return r.E.Result;
}

} // namespace replay
