// A trace read back for a replay: the driver's own (its header, the host's calls and their
// outcomes, the exchanges) or a recorder's (the demo's: its exchanges alone), cut into the parts
// that one driver each wrote, from its creation to its release.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "portkit/TraceReader.h"
#include "trace/TraceLines.h"

namespace replay {

struct RecordedExchange {
  std::size_t Line = 0; // in the file, from 1
  portkit::TracedExchange E;
  std::string What;      // what a raising exchange raised
  uint8_t LinkAfter = 1; // what QueryLinkState answered after it
  int32_t ErrorCode = 1; // what QueryErrorCode answered after it raised
  bool Consumed = false; // the replayed driver has made it
};

// A call of the host's, with the outcome the trace has for it (none when the trace ends first).
struct RecordedCall {
  std::size_t Line = 0;
  trace::Call Call;
  std::optional<std::string> Outcome; // the body of its return or raised line
  std::size_t OutcomeLine = 0;
};

struct Segment {
  std::size_t FirstLine = 0;
  bool OwnTrace = false;                   // the driver's own: its calls are in it
  std::vector<int32_t> Modes;              // the 32 stored modes (the driver's header; else 2)
  std::vector<RecordedExchange> Exchanges; // in the file's order
  // The driver's own trace: the host's calls in order, and whether the host released the driver.
  std::vector<RecordedCall> Calls;
  bool Released = false;
};

struct Recorded {
  std::vector<Segment> Segments;
  std::size_t Lines = 0;
  // The first line that cannot be read, and why; empty when every line was read.
  std::string Unreadable;
  std::size_t UnreadableLine = 0;
  std::string UnreadableWhy;
};

Recorded ReadRecorded(std::istream& In);

} // namespace replay
