#include "replay/RecordedTrace.h"

#include <array>
#include <deque>
#include <map>
#include <utility>

namespace replay {
namespace {

constexpr std::string_view kRecorderHeader = "# vesk-demo trace ";

struct Reading {
  Recorded Out;
  Segment* Current = nullptr;
  std::array<uint8_t, 256> Link{};
  std::array<std::optional<std::size_t>, 256> Last{}; // the channel's last exchange
  // The host's calls still waiting for their outcome, by channel and operation, oldest first.
  std::map<std::pair<int, std::string>, std::deque<std::size_t>> Waiting;

  Segment& Start(std::size_t Line, bool Own) {
    Out.Segments.push_back({});
    Current = &Out.Segments.back();
    Current->FirstLine = Line;
    Current->OwnTrace = Own;
    Current->Modes.assign(32, 2);
    Link.fill(1);
    Last.fill(std::nullopt);
    Waiting.clear();
    return *Current;
  }
  Segment& Here(std::size_t Line, bool Own) { return Current ? *Current : Start(Line, Own); }
  void Unreadable(const std::string& Line, std::size_t N, std::string Why = "is of no kind a trace has") {
    if (!Out.Unreadable.empty()) return;
    Out.Unreadable = Line;
    Out.UnreadableLine = N;
    Out.UnreadableWhy = std::move(Why);
  }
  void NotOwnChannel(const std::string& Line, std::size_t N, uint8_t Ch) {
    Unreadable(Line, N, "is on channel " + std::to_string(Ch) + ", and the driver's channels are 1 to 32");
  }
};

// The driver talks to channels 1..32 only: a line of any other is none of its.
bool OwnChannel(uint8_t Ch) { return Ch >= 1 && Ch <= 32; }

} // namespace

Recorded ReadRecorded(std::istream& In) {
  Reading r;
  std::size_t n = 0;
  for (std::string line; std::getline(In, line);) {
    ++n;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<int32_t> modes;
    if (trace::ReadHeader(line, modes)) {
      Segment& s = r.Start(n, true);
      if (modes.size() == 32) s.Modes = modes;
      continue;
    }
    if (line.rfind(kRecorderHeader, 0) == 0) {
      r.Start(n, false);
      continue;
    }
    if (line.empty() || line[0] == '#') continue; // comments: a continued file, lines lost
    portkit::TracedExchange e;
    portkit::LineState state;
    trace::Call call;
    trace::Outcome outcome;
    if (portkit::ReadTraceLine(line, e)) {
      if (!OwnChannel(e.Ch)) {
        r.NotOwnChannel(line, n, e.Ch);
        continue;
      }
      Segment& s = r.Here(n, false);
      RecordedExchange x;
      x.Line = n;
      x.E = e;
      if (e.Raised) {
        const std::size_t at = line.find(" raised: ");
        if (at != std::string::npos) x.What = line.substr(at + 9);
      }
      x.LinkAfter = r.Link[e.Ch];
      r.Last[e.Ch] = s.Exchanges.size();
      s.Exchanges.push_back(std::move(x));
    } else if (portkit::ReadLineState(line, state)) {
      if (!OwnChannel(state.Ch)) {
        r.NotOwnChannel(line, n, state.Ch);
        continue;
      }
      Segment& s = r.Here(n, false);
      if (!r.Last[state.Ch]) continue;
      RecordedExchange& x = s.Exchanges[*r.Last[state.Ch]];
      if (state.What == portkit::LineState::Kind::Link) {
        r.Link[state.Ch] = static_cast<uint8_t>(state.Value);
        x.LinkAfter = r.Link[state.Ch];
      } else {
        x.ErrorCode = state.Value;
      }
    } else if (trace::ReadCall(line, call)) {
      Segment& s = r.Here(n, true);
      if (call.Depth != 0) continue; // the driver's own calls on itself: the replay makes them too
      r.Waiting[{call.Ch, call.Op}].push_back(s.Calls.size());
      s.Calls.push_back({n, call, std::nullopt, 0});
    } else if (trace::ReadOutcome(line, outcome)) {
      Segment& s = r.Here(n, true);
      if (outcome.Depth != 0) continue;
      // The earliest call of that channel and operation still waiting for its outcome.
      const auto waiting = r.Waiting.find({outcome.Ch, outcome.Op});
      if (waiting == r.Waiting.end() || waiting->second.empty()) continue;
      RecordedCall& c = s.Calls[waiting->second.front()];
      waiting->second.pop_front();
      c.Outcome = std::string(trace::Body(line));
      c.OutcomeLine = n;
    } else if (trace::IsRelease(line)) {
      r.Here(n, true).Released = true;
    } else if (trace::Body(line).find(" poll ") != std::string::npos ||
               trace::Body(line).find(" pause ") != std::string::npos) {
      continue; // what the driver did with a reply, and how long it paused: not replayed
    } else {
      r.Unreadable(line, n);
    }
  }
  r.Out.Lines = n;
  return r.Out;
}

} // namespace replay
