#include "replay/RecordedTrace.h"

#include <array>

namespace replay {
namespace {

constexpr std::string_view kRecorderHeader = "# vesk-demo trace ";

struct Reading {
  Recorded Out;
  Segment* Current = nullptr;
  std::array<uint8_t, 256> Link{};
  std::array<std::optional<std::size_t>, 256> Last{}; // the channel's last exchange
  int OpenDepth = -1;                                 // the host's call waiting for its outcome

  Segment& Start(std::size_t Line, bool Own) {
    Out.Segments.push_back({});
    Current = &Out.Segments.back();
    Current->FirstLine = Line;
    Current->OwnTrace = Own;
    Current->Modes.assign(32, 2);
    Link.fill(1);
    Last.fill(std::nullopt);
    OpenDepth = -1;
    return *Current;
  }
  Segment& Here(std::size_t Line, bool Own) { return Current ? *Current : Start(Line, Own); }
};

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
      s.Calls.push_back({n, call, std::nullopt, 0});
    } else if (trace::ReadOutcome(line, outcome)) {
      Segment& s = r.Here(n, true);
      if (outcome.Depth != 0) continue;
      // The earliest call of that channel and operation still waiting for its outcome.
      for (RecordedCall& c : s.Calls)
        if (!c.Outcome && c.Call.Ch == outcome.Ch && c.Call.Op == outcome.Op) {
          c.Outcome = std::string(trace::Body(line));
          c.OutcomeLine = n;
          break;
        }
    } else if (trace::IsRelease(line)) {
      r.Here(n, true).Released = true;
    } else if (trace::Body(line).find(" poll ") != std::string::npos ||
               trace::Body(line).find(" pause ") != std::string::npos) {
      continue; // what the driver did with a reply, and how long it paused: not replayed
    } else if (r.Out.Unreadable.empty()) {
      r.Out.Unreadable = line;
      r.Out.UnreadableLine = n;
    }
  }
  r.Out.Lines = n;
  return r.Out;
}

} // namespace replay
