// A replay: the driver's code run against a recorded trace, with the recorded replies and
// results played back, to show that it still asks the dispensers exactly what it asked then.
//
// From the driver's own trace it makes the host's recorded calls, in the order of the trace, with
// their arguments, and compares the outcome of each with the recorded one. A trace without calls
// (a recorder's, the demo's) has the calls inferred from the commands: each channel's next
// recorded exchange tells which call comes next (a read: a poll; 10: Start; 20: Stop; 40 and 50:
// the presets, their figure from the digits; 30 followed by D0: the price, by A0: the counter
// read, by a mode's byte: the attachment (or a mode setting); 30 alone: Reset), and the closing
// commands of the driver's release end the trace. The driver's pauses advance a virtual clock:
// a day replays in moments. Calls run one at a time, channel by channel in the trace's order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "replay/Playback.h"
#include "replay/RecordedTrace.h"

namespace replay {

struct Verdict {
  std::size_t Drivers = 0;   // parts of the trace, one driver each
  std::size_t Calls = 0;     // the host's calls made
  std::size_t Exchanges = 0; // exchanges the driver made
  int64_t PausedMs = 0;      // the driver's pauses, in virtual time
  std::optional<Difference> First;
  std::string Problem; // a trace that cannot be replayed, and why

  bool Matched() const { return !First && Problem.empty(); }
};

Verdict Replay(Recorded& Trace);

// The report's lines: the first difference, or that the whole trace matched.
std::string Report(const std::string& File, const Verdict& V);

} // namespace replay
