#include "replay/Playback.h"

#include <algorithm>
#include <stdexcept>

#include "portkit/ReplyDelivery.h"

namespace replay {

std::string Request(const portkit::TracedExchange& E) {
  if (!E.Read) return portkit::Hex(E.Bytes);
  return "read wait=" + std::to_string(E.Wait) + " max=" + std::to_string(E.ReplyMax);
}

PlaybackPort::PlaybackPort(std::vector<RecordedExchange>& R) : Recorded(R), Queues(256) {
  for (std::size_t i = 0; i < R.size(); ++i) Queues[R[i].E.Ch].push_back(i);
  std::fill(std::begin(Link), std::end(Link), uint8_t{1});
  std::fill(std::begin(ErrorCode), std::end(ErrorCode), 1);
}

const RecordedExchange* PlaybackPort::Next(uint8_t Ch, std::size_t Skip) const {
  return Skip < Queues[Ch].size() ? &Recorded[Queues[Ch][Skip]] : nullptr;
}

void PlaybackPort::Differ(Difference D) {
  if (!Found) Found = std::move(D);
}

int32_t VESK_CALL PlaybackPort::Exchange(uint8_t Ch, uint8_t Ch2, uint8_t* Send, uint8_t SendLen, uint8_t* Reply,
                                         uint8_t Wait, uint8_t ReplyMax) {
  if (Found) return 1;
  ++Count;
  portkit::TracedExchange asked;
  asked.Ch = Ch;
  asked.Ch2 = Ch2;
  asked.Read = SendLen == 0;
  if (!asked.Read) asked.Bytes.assign(Send, Send + SendLen);
  asked.Wait = Wait;
  asked.ReplyMax = ReplyMax;
  if (Queues[Ch].empty()) {
    Differ({0, Ch, "nothing more on the channel", Request(asked)});
    return 1;
  }
  RecordedExchange& r = Recorded[Queues[Ch].front()];
  const bool same = r.E.Read == asked.Read && r.E.Ch2 == Ch2 && r.E.Wait == Wait && r.E.ReplyMax == ReplyMax &&
                    (asked.Read || r.E.Bytes == asked.Bytes);
  if (!same) {
    Differ({r.Line, Ch, Request(r.E), Request(asked)});
    return 1;
  }
  Queues[Ch].pop_front();
  r.Consumed = true;
  Link[Ch] = r.LinkAfter;
  ErrorCode[Ch] = r.ErrorCode;
  if (r.E.Raised) throw std::runtime_error(r.What.empty() ? "recorded exchange raised" : r.What);
  if (r.E.Read && r.E.Handed) {
    const uint8_t n = portkit::PlaceReply(r.E.Bytes.data(), r.E.Bytes.size(), Reply, ReplyMax);
    uint8_t length = n;
    portkit::CallReplyHandler(Handlers.Reply(Ch), Ch, Reply, static_cast<int32_t>(n) - 1, &length);
  }
  return r.E.Result;
}

} // namespace replay
