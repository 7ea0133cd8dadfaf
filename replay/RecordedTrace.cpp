/*
 * Sorts the trace's lines into events, reading no further than the next event needs. Next hands
 * out what is in Ready, then the calls of a pending again line, and only then gives another line
 * to Take. Lines and exchanges gather in the open lists until a call's outcome makes them a Block.
 * A header, a release and a recorder's part are held back, because later lines still add to them;
 * EndPart hands them out when the part ends.
 */
#include "replay/RecordedTrace.h"

#include <algorithm>

#include "trace/TraceFile.h"
#include "vesk/VM30.h"

namespace replay {
namespace {

// The driver talks to channels 1..32 only: a line of any other is none of its.
bool OwnChannel(uint8_t Ch) { return Ch >= 1 && Ch <= 32; }

// "chNN poll ..." and "chNN pause ...": the driver's own lines, compared as they stand.
bool IsChannelLine(std::string_view Body, std::string_view Kind) {
  portkit::LineReader r(Body);
  uint8_t ch = 0;
  return r.Take("ch") && r.Small(ch, 32, 2) && ch >= 1 && r.Take(" ") && r.Take(Kind);
}

// The trace's file's note after lines it could not write.
bool IsLoss(std::string_view Line) {
  uint64_t n;
  return trace::ReadLossNote(Line, n);
}

} // namespace

std::string Comparable(std::string_view Line) {
  std::string_view body = trace::Body(Line);
  portkit::LineReader r(body);
  uint8_t ch = 0;
  // Cuts a pause's body at " took "; other bodies stay whole.
  if (r.Take("ch") && r.Small(ch, 255, 2) && r.Take(" pause ")) {
    const std::size_t took = body.find(" took ");
    if (took != std::string_view::npos) body = body.substr(0, took);
  }
  return std::string(body);
}

RecordedTrace::RecordedTrace(Lines S, std::vector<std::size_t> G) : Source(std::move(S)), AfterGap(std::move(G)) {
  Link.fill(1);
}

bool RecordedTrace::Next(Event& Out) {
  while (Ready.empty() && !Ended && !Bad) {
    if (Repeats) {
      Repeating& r = *Repeats;
      const uint64_t k = r.Done++;
      // Count is a number of calls, not of rounds: a cycle of 2 with a count of 5 gives blocks 0,
      // 1, 0, 1, 0, numbered 1 to 5.
      Out = CallToMake{r.Cycle[static_cast<std::size_t>(k % r.Cycle.size())], r.At, k + 1, r.Count};
      if (r.Done == r.Count) Repeats.reset();
      return true;
    }
    trace::InputLine line;
    if (!Source(line)) {
      Ended = true;
      // The end of the source can still yield events, so Ready is looked at once more after the
      // loop.
      EndPart();
      break;
    }
    Take(line);
  }
  if (Ready.empty()) return false;
  Out = std::move(Ready.front());
  Ready.pop_front();
  return true;
}

void RecordedTrace::Fail(const Place& At, const std::string& Text, std::string Why) {
  // The first problem stays. Next still hands out what was ready before it and then returns false.
  if (!Bad) Bad = Unreadable{At, Text, std::move(Why)};
}

void RecordedTrace::DropOpen() {
  OpenLines.clear();
  OpenExchanges.clear();
  // These are indexes into the exchanges just cleared; kept, they would put a later link or error
  // line on the wrong exchange.
  LastExchange.fill(std::nullopt);
}

void RecordedTrace::EndPart() {
  if (Header) {
    Ready.push_back(std::move(*Header));
    Header.reset();
  }
  if (Released) {
    // The lines after the release: the closing commands.
    for (RecordedExchange& x : OpenExchanges) Released->Exchanges.push_back(std::move(x));
    Ready.push_back(std::move(*Released));
    Released.reset();
  }
  if (In == Part::Recorder && !Recorder.Exchanges.empty()) Ready.push_back(std::move(Recorder));
  Recorder = {};
  // What a call still open holds is left out: the trace ends (or the driver's part does) before its outcome.
  DropOpen();
  Calls.clear();
  In = Part::None;
}

void RecordedTrace::Forget() {
  for (auto& w : Written) w.clear();
}

void RecordedTrace::StartOwn(const Place& At, std::vector<int32_t> Modes, bool Continued) {
  // A continued header goes on with the same driver: what it has not finished stays open.
  if (!Continued) EndPart();
  // With a continued header the open lines and waiting calls are kept, so a call begun in one file
  // and ended in the next still becomes one block.
  In = Part::Own;
  Forget();
  if (Header) Ready.push_back(std::move(*Header));
  DriverHeader h;
  h.At = At;
  // A list that is not of exactly 32 modes is replaced whole by the default.
  h.Modes = Modes.size() == 32 ? std::move(Modes) : std::vector<int32_t>(32, vesk::kModeResetLocked);
  h.Continued = Continued;
  // Handed to this header and then cleared, so that the next one does not report the same gap.
  h.AfterLoss = std::move(Loss);
  h.AfterMissingFiles = MissingFiles;
  Loss.clear();
  MissingFiles = false;
  // A new driver starts with link state 1 on every channel; a continued one keeps what the trace
  // last said, and its state lines correct it.
  if (!Continued) Link.fill(1);
  Header = std::move(h);
}

void RecordedTrace::Take(const trace::InputLine& L) {
  const Place at{L.File, L.Number, L.WallClockMs, L.OffsetMinutes};
  if (L.File != File) {
    File = L.File;
    Forget();
    if (std::find(AfterGap.begin(), AfterGap.end(), L.File) != AfterGap.end()) MissingFiles = true;
  }
  const std::string& line = L.Text;
  if (L.TooLong) return Fail(at, line, "is longer than any line a trace has");

  trace::DriverHeader header;
  if (trace::ReadDriverHeader(line, header)) return StartOwn(at, std::move(header.Modes), header.Continued);
  std::vector<int32_t> modes;
  if (trace::ReadHeader(line, modes)) return StartOwn(at, std::move(modes), false); // an earlier form
  if (line.rfind(trace::kRecorderHeader, 0) == 0) {
    EndPart();
    In = Part::Recorder;
    Recorder.At = at;
    return;
  }
  if (IsLoss(line)) {
    Loss = line.substr(2);
    return;
  }
  // Must stay after the tests above: a header or loss note that starts with # would be dropped
  // here as a comment.
  if (line.empty() || line[0] == '#') return; // comments: the file's header, notes

  // A continued header's state lines come first after it.
  trace::StateRead state;
  if (trace::ReadStateLine(line, state)) {
    if (!Header || !Header->Continued) return Fail(at, line, "is a state line that follows no continued header");
    // Strictly rising, so a channel given twice is refused too. The replay's state check walks
    // these lines with a single index and relies on it.
    if (!Header->State.empty() && Header->State.back().Ch >= state.Ch)
      return Fail(at, line, "is a state line out of the channels' order");
    Link[state.Ch] = state.State.LineAnswer;
    Header->State.push_back({{at, line}, state.Ch, state.State});
    return;
  }
  // The first line that is no state line completes the header, which must go out before any event
  // this line makes.
  if (Header) {
    Ready.push_back(std::move(*Header));
    Header.reset();
  }

  portkit::TracedExchange e;
  portkit::LineState lineState;
  trace::Again again;
  trace::Call call;
  trace::Outcome outcome;
  const std::string_view body = trace::Body(line);
  if (portkit::ReadTraceLine(line, e)) {
    if (!OwnChannel(e.Ch))
      return Fail(at, line, "is on channel " + std::to_string(e.Ch) + ", and the driver's channels are 1 to 32");
    Exchange(at, line, e);
  } else if (portkit::ReadLineState(line, lineState)) {
    if (!OwnChannel(lineState.Ch))
      return Fail(at, line,
                  "is on channel " + std::to_string(lineState.Ch) + ", and the driver's channels are 1 to 32");
    LineState(at, line, lineState);
  } else if (trace::ReadAgain(line, again)) {
    Again(at, line, again);
  } else if (trace::ReadCall(line, call)) {
    if (In == Part::Recorder) return Fail(at, line, "is a call in a recorder's trace");
    In = Part::Own;
    // A nested call is the driver's doing within an outer one: a line to compare, not a call to
    // make.
    if (call.Depth != 0) {
      OpenLines.push_back({at, line});
      return;
    }
    // The call line stays out of OpenLines, as other calls' lines may come before its outcome;
    // Outcome puts it first in the block.
    Calls[{call.Ch, call.Op}].push_back({{at, line}, std::move(call)});
  } else if (trace::ReadOutcome(line, outcome)) {
    In = Part::Own;
    Outcome(at, line, outcome);
  } else if (trace::IsRelease(line)) {
    In = Part::Own;
    Release r;
    r.At = at;
    // What came after the last call's outcome belongs to no call: the release's to make.
    r.Exchanges = std::move(OpenExchanges);
    DropOpen();
    Calls.clear();
    Released = std::move(r);
  } else if (IsChannelLine(body, "poll ") || IsChannelLine(body, "pause ")) {
    OpenLines.push_back({at, line});
  } else {
    Fail(at, line, "is of no kind a trace has");
  }
}

void RecordedTrace::Exchange(const Place& At, const std::string& Text, const portkit::TracedExchange& E) {
  if (In == Part::None) {
    // Exchanges before any call or header: a recorder's trace without its header.
    In = Part::Recorder;
    Recorder.At = At;
  }
  RecordedExchange x;
  x.At = At;
  x.E = E;
  if (E.Raised) {
    const std::size_t at = Text.find(" raised: ");
    // Skips the 9 characters of " raised: ". Without that text What stays empty, and the playback
    // throws a message of its own.
    if (at != std::string::npos) x.What = Text.substr(at + 9);
  }
  // Provisional: a link line after the exchange replaces it.
  x.LinkAfter = Link[E.Ch];
  std::vector<RecordedExchange>& into = In == Part::Recorder ? Recorder.Exchanges : OpenExchanges;
  // An index rather than a pointer, because the vector may move its elements as it grows.
  LastExchange[E.Ch] = into.size();
  into.push_back(std::move(x));
  if (In != Part::Recorder) OpenLines.push_back({At, Text});
}

void RecordedTrace::LineState(const Place& At, const std::string& Text, const portkit::LineState& S) {
  std::vector<RecordedExchange>& from = In == Part::Recorder ? Recorder.Exchanges : OpenExchanges;
  if (In != Part::Recorder) OpenLines.push_back({At, Text});
  // The line tells of the channel's latest open exchange; with none since the last outcome there
  // is nothing to set.
  if (!LastExchange[S.Ch]) return;
  RecordedExchange& x = from[*LastExchange[S.Ch]];
  if (S.What == portkit::LineState::Kind::Link) {
    // Kept for later exchanges as well: after a link line with 0, the channel's next ones start
    // from 0 until another line changes it.
    Link[S.Ch] = static_cast<uint8_t>(S.Value);
    x.LinkAfter = Link[S.Ch];
  } else {
    x.ErrorCode = S.Value;
  }
}

void RecordedTrace::Outcome(const Place& At, const std::string& Text, const trace::Outcome& O) {
  // Added before the block is built, so that the outcome is its last line.
  OpenLines.push_back({At, Text});
  if (O.Depth != 0) return;
  // The earliest call of that channel and operation still waiting for its outcome.
  const auto waiting = Calls.find({O.Ch, O.Op});
  if (waiting == Calls.end() || waiting->second.empty()) {
    // An outcome without its call: the call began before the trace does (a file's first lines).
    DropOpen();
    // The exchanges gathered so far go too, or the next call would be expected to make them.
    return;
  }
  auto block = std::make_shared<Block>();
  block->Call = std::move(waiting->second.front().Call);
  block->Lines.reserve(OpenLines.size() + 1);
  block->Lines.push_back(std::move(waiting->second.front().Line));
  waiting->second.pop_front();
  for (RecordedLine& l : OpenLines) block->Lines.push_back(std::move(l));
  block->Bodies.reserve(block->Lines.size());
  // Bodies runs parallel to Lines; the replay compares by the same index in both.
  for (const RecordedLine& l : block->Lines) block->Bodies.push_back(Comparable(l.Text));
  block->Exchanges = std::move(OpenExchanges);
  DropOpen();
  if (block->Call.Ch >= 1 && block->Call.Ch <= 32) {
    auto& written = Written[static_cast<std::size_t>(block->Call.Ch)];
    written.push_back(block);
    // Four blocks are kept, so an again line can have a period of at most 4.
    if (written.size() > 4) written.pop_front();
  }
  Ready.push_back(CallToMake{std::move(block), {}, 0, 0});
}

void RecordedTrace::Again(const Place& At, const std::string& Text, const trace::Again& A) {
  const auto& written = Written[A.Ch];
  // Also keeps end() - Period below within the deque.
  if (written.size() < static_cast<std::size_t>(A.Period))
    return Fail(At, Text,
                "repeats the channel's last " + std::to_string(A.Period) + " calls, and the file has " +
                    std::to_string(written.size()) + " before it");
  Repeating r;
  // With blocks 1 to 4 written and a period of 2, the cycle is 3, 4. Repeats are not added to
  // Written, so a further again line counts back over the same written blocks.
  r.Cycle.assign(written.end() - A.Period, written.end());
  r.At = At;
  r.Count = A.Count;
  Repeats = std::move(r);
}

} // namespace replay
