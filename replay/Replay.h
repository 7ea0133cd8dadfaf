// A replay: the driver's code run against a recorded trace, with the recorded replies and
// results played back, to show that it still asks the dispensers exactly what it asked then and
// still gives its host exactly what it gave then.
//
// From the driver's own trace it makes the host's recorded calls, in the order of the trace, with
// their arguments (a call folded into an again line as many times as it stands for), and
// compares the lines that the replayed driver writes for each with the recorded ones, line by
// line, without their times, the exchanges' durations and the measured lengths of pauses: the
// exchanges it makes, its own calls on itself, each poll's status and trailer codes and figures,
// the link states, the returned values, the raised class and message. A file that begins in the
// middle of a driver's life (a continued header) starts a driver with the state its state lines
// give; one that follows in a chain is checked against them. A trace without calls (a recorder's,
// the demo's) has the calls inferred from the commands (replay/InferredCalls.h), and the closing
// commands of the driver's release end it. The driver's pauses advance a virtual clock: a day
// replays in moments. Calls run one at a time in the trace's order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "replay/Playback.h"
#include "replay/RecordedTrace.h"
#include "trace/TraceInput.h"

namespace replay {

struct Verdict {
  std::size_t Drivers = 0;   // drivers replayed
  std::size_t Calls = 0;     // the host's calls made
  std::size_t Exchanges = 0; // exchanges the driver made
  int64_t PausedMs = 0;      // the driver's pauses, in virtual time
  std::optional<Difference> First;
  std::string Problem;             // a trace that cannot be replayed, and why
  Place ProblemAt;                 // the line it names (Line 0: none), whose file the report adds
  bool EndedBeforeRelease = false; // the trace ends while its driver lives (a running host's)
  // What the report says besides (missing files, lost lines, a driver replayed from its state),
  // at its line (Line 0: none).
  std::vector<std::pair<Place, std::string>> Notes;
  std::vector<std::string> Files; // the trace's files in their order, for the report's places

  bool Matched() const { return !First && Problem.empty(); }
};

// The trace's lines, in order, each with its file and number.
using LineSource = std::function<bool(trace::InputLine&)>;
// FilesAfterGap: the files (by index) that follow a missing one.
Verdict Replay(const LineSource& Lines, const std::vector<std::size_t>& FilesAfterGap = {});

// The files of one trace, in any order (trace/TraceInput.h).
Verdict ReplayFiles(const std::vector<std::string>& Paths);

// The report's lines: the first difference, or that the whole trace matched, and the notes.
std::string Report(const std::string& Name, const Verdict& V);

} // namespace replay
