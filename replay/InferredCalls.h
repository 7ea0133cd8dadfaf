// The calls that a recorder's trace (the demo's: its exchanges alone) stands for: each channel's
// next recorded exchange tells which call comes next (a read: a poll; 10: Start; 20: Stop; 40 and
// 50: the presets, their figure from the digits; 30 followed by D0: the price, by A0: the counter
// read, by a mode's byte: the attachment (or a mode setting); 30 alone: Reset), and the closing
// commands of the driver's release end the trace.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "replay/HostCalls.h"
#include "replay/Playback.h"
#include "replay/RecordedTrace.h"

namespace replay {

struct InferredCall {
  const Operation* Op = nullptr;
  std::vector<std::string> Args;
};

// Each channel's mode (1..32) as the calls so far have set it.
using ChannelModes = std::array<int32_t, 33>;

// The call that the channel's next expected exchange stands for; none when no call makes it.
std::optional<InferredCall> Infer(const PlaybackPort& Port, uint8_t Ch, ChannelModes& Modes);

// Where the closing commands of the driver's release begin: mode 0 to channel 1, then to 3, each
// a reset and 70, up to the first that failed (X.size() when they are not there).
std::size_t ClosingStart(const std::vector<RecordedExchange>& X);

// The stored modes that the driver read, as the first attachment of each channel sent it (2 for
// a channel without one), channel 1 first.
std::vector<int32_t> InferModes(const std::vector<RecordedExchange>& X);

} // namespace replay
