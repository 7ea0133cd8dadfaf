// The dispatcher of a replay: it answers the driver's exchanges with the recorded ones, channel
// by channel in their order (the recorded reply handed to the driver's handler, the recorded
// result, exception, link state and error code), and compares what the driver asks with what
// was recorded. At the first exchange that differs it notes the difference, and from then on
// fails every exchange, so that the replay ends.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "portkit/HandlerSlots.h"
#include "replay/RecordedTrace.h"

namespace replay {

struct Difference {
  std::size_t Line = 0; // the recorded line that differs; 0: none (the driver went past the end)
  uint8_t Ch = 0;
  std::string Expected; // what the trace has there
  std::string Actual;   // what the replayed driver did
  bool Outcome = false; // a call's outcome, not an exchange
};

// What an exchange asks, as the report shows it: "30", "D0 05 64 53 42", "read wait=50 max=255".
std::string Request(const portkit::TracedExchange& E);

class PlaybackPort final : public portkit::HandlerSlots {
public:
  explicit PlaybackPort(std::vector<RecordedExchange>& Recorded);

  int32_t VESK_CALL QueryErrorCode(uint8_t Ch) override { return ErrorCode[Ch]; }
  void VESK_CALL ReportReplyState(uint8_t, uint8_t) override {}
  uint8_t VESK_CALL QueryLinkState(uint8_t Ch) override { return Link[Ch]; }
  void VESK_CALL ConfigureLine(uint8_t, int32_t, int32_t) override {}
  int32_t VESK_CALL Exchange(uint8_t Ch, uint8_t Ch2, uint8_t* Send, uint8_t SendLen, uint8_t* Reply, uint8_t Wait,
                             uint8_t ReplyMax) override;

  // The next recorded exchange of the channel that the driver has not made yet.
  const RecordedExchange* Next(uint8_t Ch, std::size_t Skip = 0) const;
  // Notes a difference that the replay found itself (the first one counts).
  void Differ(Difference D);
  const std::optional<Difference>& First() const { return Found; }
  // Exchanges the driver has made.
  std::size_t Made() const { return Count; }

private:
  std::vector<RecordedExchange>& Recorded;
  std::vector<std::deque<std::size_t>> Queues; // by channel: indices into Recorded
  uint8_t Link[256];
  int32_t ErrorCode[256];
  std::optional<Difference> Found;
  std::size_t Count = 0;
};

} // namespace replay
