// The dispatcher of a replay: it answers the driver's exchanges with the recorded ones, channel
// by channel in their order (the recorded reply handed to the driver's handler, the recorded
// result, exception, link state and error code), and compares what the driver asks with what
// was recorded. At the first exchange that differs it notes the difference, and from then on
// fails every exchange, so that the replay ends.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "portkit/HandlerSlots.h"
#include "replay/RecordedTrace.h"

namespace replay {

struct Difference {
  Place At; // the recorded line that differs; Line 0: none (the driver went past the end)
  uint8_t Ch = 0;
  std::string Expected; // what the trace has there
  std::string Actual;   // what the replayed driver did
  bool Exchange = true; // an exchange asked (else a line the driver wrote)
  std::string Note;     // where it stands besides its line (a repeat that an again line stands for)

  Difference() = default;
  Difference(Place A, uint8_t C, std::string E, std::string G, bool X = true)
      : At(A), Ch(C), Expected(std::move(E)), Actual(std::move(G)), Exchange(X) {}
};

// What an exchange asks, as the report shows it: "30", "D0 05 64 53 42", "read wait=50 max=255".
std::string Request(const portkit::TracedExchange& E);

class PlaybackPort final : public portkit::HandlerSlots {
public:
  PlaybackPort();

  int32_t VESK_CALL QueryErrorCode(uint8_t Ch) override { return ErrorCode[Ch]; }
  void VESK_CALL ReportReplyState(uint8_t, uint8_t) override {}
  uint8_t VESK_CALL QueryLinkState(uint8_t Ch) override { return Link[Ch]; }
  void VESK_CALL ConfigureLine(uint8_t, int32_t, int32_t) override {}
  int32_t VESK_CALL Exchange(uint8_t Ch, uint8_t Ch2, uint8_t* Send, uint8_t SendLen, uint8_t* Reply, uint8_t Wait,
                             uint8_t ReplyMax) override;

  // The recorded exchange that the driver's next one on its channel is to be, after those given before.
  void Expect(const RecordedExchange& X);
  // The next exchange expected on the channel (Skip more further on); none when there is none.
  const RecordedExchange* Next(uint8_t Ch, std::size_t Skip = 0) const;
  // How many exchanges are expected on the channel.
  std::size_t Waiting(uint8_t Ch) const { return Ch >= 1 && Ch <= 32 ? Queues[Ch].size() : 0; }
  // The expected exchanges the driver has not made: the first of them in the trace, if any.
  const RecordedExchange* Unmade() const;
  // From now on every exchange fails and nothing is compared (a driver released without its
  // release in the trace).
  void Quiet() { Silent = true; }

  // Notes a difference that the replay found itself (the first one counts).
  void Differ(Difference D);
  const std::optional<Difference>& First() const { return Found; }
  // Exchanges the driver has made.
  std::size_t Made() const { return Count; }

private:
  std::array<std::deque<RecordedExchange>, 33> Queues; // by channel, 1..32
  std::array<uint8_t, 256> Link;
  std::array<int32_t, 256> ErrorCode;
  std::optional<Difference> Found;
  std::size_t Count = 0;
  bool Silent = false;
};

} // namespace replay
