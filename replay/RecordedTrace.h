// A trace read back for a replay, as the events that its lines stand for, one at a time: each
// driver's header (a new driver, or a file's continued header with the driver's state lines), each
// host call with its lines (a call folded into an again line once for each time it happened),
// the host's release with the closing commands after it, and a recorder's part (the demo's
// trace, its exchanges alone). A day's trace is never held whole: only the lines of the call
// being read, and the last blocks of each channel that an again line may repeat.
//
// A host call's lines are its call line and every line after it up to its own return or raised
// line: written together, or (the earlier format) with the call line first and the rest when the
// call ended, other calls' call lines between them. A call whose outcome the trace does not have
// (a trace that ends in the middle of it) is not made.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "portkit/TraceReader.h"
#include "trace/TraceInput.h"
#include "trace/TraceLines.h"

namespace replay {

// Where a line is: its file (in the trace's files, in their order) and its number there, from 1.
struct Place {
  std::size_t File = 0;
  uint64_t Line = 0;
  // The line's time on the wall clock (UTC milliseconds) and its file's local zone, for reports.
  std::optional<int64_t> WallClockMs;
  int OffsetMinutes = 0;
  bool operator<(const Place& O) const { return File != O.File ? File < O.File : Line < O.Line; }
};

struct RecordedLine {
  Place At;
  std::string Text;
};

struct RecordedExchange {
  Place At;
  portkit::TracedExchange E;
  std::string What;      // what a raising exchange raised
  uint8_t LinkAfter = 1; // what QueryLinkState answered after it
  int32_t ErrorCode = 1; // what QueryErrorCode answered after it raised
};

// A line as the replay compares it: without its time (and an exchange's duration), and a pause
// without its measured length, which no replay gives again.
std::string Comparable(std::string_view Line);

// One host call as the trace has it.
struct Block {
  trace::Call Call;
  std::vector<RecordedLine> Lines; // its call line first, its outcome last
  std::vector<std::string> Bodies; // the same, as compared
  std::vector<RecordedExchange> Exchanges;
};

// A channel's state line.
struct RecordedState {
  RecordedLine Line;
  uint8_t Ch = 0;
  ChannelState State;
};

// A driver's header: a new driver, or (continued) the one already alive, with its state lines.
struct DriverHeader {
  Place At;
  std::vector<int32_t> Modes; // the 32 stored modes
  bool Continued = false;
  std::vector<RecordedState> State; // the channels whose state is not a fresh driver's
  // Lines of the file were lost before it (the file's note of it); empty: none.
  std::string AfterLoss;
  // Files of the trace are missing before it.
  bool AfterMissingFiles = false;
  bool AfterGap() const { return !AfterLoss.empty() || AfterMissingFiles; }
};

// A host call to make: a block, or one of the calls that an again line stands for.
struct CallToMake {
  std::shared_ptr<const Block> Of;
  Place Again;          // the again line; Line 0: the block itself
  uint64_t Repeat = 0;  // which of them, from 1
  uint64_t Repeats = 0; // of how many
};

// The host released its driver: the exchanges after the last call (its closing commands), up to
// the next driver's header or the end of the trace.
struct Release {
  Place At;
  std::vector<RecordedExchange> Exchanges;
};

// A recorder's trace (the demo's): its exchanges alone, whose calls the replay infers.
struct RecorderPart {
  Place At;
  std::vector<RecordedExchange> Exchanges;
};

using Event = std::variant<DriverHeader, CallToMake, Release, RecorderPart>;

class RecordedTrace {
public:
  using Lines = std::function<bool(trace::InputLine&)>;
  // FilesAfterGap: the files that follow a missing file (by their index).
  explicit RecordedTrace(Lines Source, std::vector<std::size_t> FilesAfterGap = {});

  // The next event; false at the end, or at a line that cannot be read (Problem()).
  bool Next(Event& Out);

  struct Unreadable {
    Place At;
    std::string Text;
    std::string Why;
  };
  const std::optional<Unreadable>& Problem() const { return Bad; }

private:
  enum class Part { None, Own, Recorder };
  struct Waiting {
    RecordedLine Line;
    trace::Call Call;
  };

  // The calls that an again line stands for, being handed out.
  struct Repeating {
    std::vector<std::shared_ptr<const Block>> Cycle; // the oldest first
    Place At;
    uint64_t Count = 0;
    uint64_t Done = 0;
  };

  void Take(const trace::InputLine& L);
  void Again(const Place& At, const std::string& Text, const trace::Again& A);
  void Forget(); // the blocks that again lines refer to: none before a driver's header or a new file
  void Fail(const Place& At, const std::string& Text, std::string Why);
  void EndPart();  // the part read so far is done: what it holds is handed out
  void DropOpen(); // the open call's lines and exchanges dropped (made into a block, or left out)
  void StartOwn(const Place& At, std::vector<int32_t> Modes, bool Continued);
  void Exchange(const Place& At, const std::string& Text, const portkit::TracedExchange& E);
  void LineState(const Place& At, const std::string& Text, const portkit::LineState& S);
  void Outcome(const Place& At, const std::string& Text, const trace::Outcome& O);

  Lines Source;
  std::vector<std::size_t> AfterGap;
  std::deque<Event> Ready;
  std::optional<Unreadable> Bad;
  bool Ended = false;
  std::size_t File = 0;
  std::string Loss;          // lines lost before the next driver header
  bool MissingFiles = false; // files missing before it

  Part In = Part::None;
  std::optional<DriverHeader> Header; // read, its state lines still coming
  std::array<uint8_t, 33> Link{};     // each channel's link state as the trace last said
  // The lines since the last call's outcome, for the call whose outcome comes next.
  std::vector<RecordedLine> OpenLines;
  std::vector<RecordedExchange> OpenExchanges;
  std::array<std::optional<std::size_t>, 33> LastExchange{};        // in OpenExchanges, by channel
  std::map<std::pair<int, std::string>, std::deque<Waiting>> Calls; // by channel and operation
  std::optional<Release> Released;
  RecorderPart Recorder;
  // Each channel's last blocks written in this file, after its driver's header (the newest last).
  std::array<std::deque<std::shared_ptr<const Block>>, 33> Written;
  std::optional<Repeating> Repeats;
};

} // namespace replay
