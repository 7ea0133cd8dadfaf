#include "watch/Station.h"

#include <cmath>

#include "portkit/TraceReader.h"
#include "trace/TraceInput.h"
#include "trace/TraceLines.h"

namespace watch {
namespace {

constexpr std::size_t kKeptMessages = 64;
constexpr std::string_view kDriverHeader = "# vesk trace ";

int64_t Hundredths(double V) { return std::isfinite(V) ? std::llround(V * 100.0) : 0; }

bool Hex(portkit::LineReader& R, uint8_t& Out) {
  const std::string_view s = R.Remaining().substr(0, 2);
  if (s.size() < 2) return false;
  int v = 0;
  for (char c : s) {
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    v = v * 16 + d;
  }
  Out = static_cast<uint8_t>(v);
  R.Take(s);
  return true;
}

// A figure up to the next space or the end.
bool FigureOf(portkit::LineReader& R, int64_t& Out) {
  double v;
  if (!trace::ReadFigure(R.Until(" "), v)) return false;
  Out = Hundredths(v);
  return true;
}

// The value of " NAME=" in a return line's text.
bool Field(std::string_view Text, std::string_view Name, std::string_view& Value) {
  const std::string key = std::string(Name) + "=";
  std::size_t at = 0;
  for (;;) {
    at = Text.find(key, at);
    if (at == std::string_view::npos) return false;
    if (at == 0 || Text[at - 1] == ' ') break;
    ++at;
  }
  Value = Text.substr(at + key.size());
  Value = Value.substr(0, Value.find(' '));
  return true;
}

bool FieldFigure(std::string_view Text, std::string_view Name, int64_t& Out) {
  std::string_view v;
  double d;
  if (!Field(Text, Name, v) || !trace::ReadFigure(v, d)) return false;
  Out = Hundredths(d);
  return true;
}

bool FieldHex(std::string_view Text, std::string_view Name, uint8_t& Out) {
  std::string_view v;
  if (!Field(Text, Name, v) || v.size() != 2) return false;
  portkit::LineReader r(v);
  return Hex(r, Out);
}

// "chNN " at the start of a line's body: the channel, 0 for one outside 1..32.
bool ChannelOf(portkit::LineReader& R, int& Ch) {
  if (!R.Take("ch")) return false;
  long long n;
  if (!R.Number(n, 2) || !R.Take(" ")) return false;
  Ch = n >= 1 && n <= kChannels ? static_cast<int>(n) : 0;
  return true;
}

} // namespace

Station::Station() = default;

bool Station::Zone(int& Minutes) const {
  Minutes = ZoneMinutes;
  return HaveZone;
}

std::vector<OperatorMessage> Station::Take() {
  std::vector<OperatorMessage> out(Pending.begin(), Pending.end());
  Pending.clear();
  return out;
}

void Station::Comment(std::string_view Text) {
  trace::FileFacts file;
  if (trace::ReadFileHeader(Text, file)) {
    FileSerial = file.Serial;
    HaveZone = true;
    ZoneMinutes = file.LocalOffsetMinutes;
    return;
  }
  if (Text.substr(0, kDriverHeader.size()) == kDriverHeader) {
    std::string_view iso = Text.substr(kDriverHeader.size());
    iso = iso.substr(0, iso.find(';'));
    int64_t epoch;
    if (!trace::ReadIsoTime(iso, epoch)) return;
    Epoch = epoch;
    constexpr std::string_view kContinued = "; continued";
    const bool continued =
        Text.size() >= kContinued.size() && Text.substr(Text.size() - kContinued.size()) == kContinued;
    if (continued) return;
    // A new driver: its channels are a fresh driver's; what the line did and the operator saw
    // stays on the board.
    IsReleased = false;
    for (Channel& c : Channels) {
      Channel fresh;
      fresh.Seen = c.Seen;
      fresh.Faults = c.Faults;
      fresh.Message = std::move(c.Message);
      fresh.MessageAt = c.MessageAt;
      c = std::move(fresh);
    }
    Calls = {};
    return;
  }
  portkit::LineReader r(Text);
  long long lost;
  if (r.Take("# ") && r.Number(lost) && r.Take(" lines lost")) LinesLost += static_cast<uint64_t>(lost);
}

void Station::Exchange(Channel& C, Call& Running, std::string_view Text) {
  portkit::TracedExchange e;
  if (!portkit::ReadTraceLine(Text, e)) return;
  if (e.Raised) {
    ++C.Faults.Raised;
  } else if (e.Read && !e.Handed) {
    ++C.Faults.NoReply;
    Running.NoReply = true;
  } else if (e.Result != 0) {
    ++C.Faults.Failed;
  }
}

void Station::Ended(int Ch, bool Raised, std::string_view Op, std::string_view Text) {
  Channel& c = Channels[static_cast<std::size_t>(Ch)];
  Call& running = Calls[static_cast<std::size_t>(Ch)];
  const bool ours = running.Open && running.Op == Op;
  const bool poll = Op == "GetStatus" || Op == "GetShortStatus";
  if (Raised) {
    // "ESerialIO: Невозможно остановить ТРК": the operator sees the message.
    const std::size_t colon = Text.find(": ");
    const std::string message =
        std::string(Op) + ": " + std::string(colon == std::string_view::npos ? Text : Text.substr(colon + 2));
    ++MessageCount;
    if (message != c.Message) {
      Pending.push_back({Ch, Wall(LineMs), message});
      if (Pending.size() > kKeptMessages) Pending.pop_front();
    }
    c.Message = message;
    c.MessageAt = Wall(LineMs);
    if (poll) c.Poll = ours && running.NoReply ? PollOutcome::NoReply : PollOutcome::Failed;
  } else if (Op == "GetShortStatus") {
    if (FieldHex(Text, "status", c.Status) && FieldHex(Text, "trailer", c.Trailer)) c.Poll = PollOutcome::Returned;
  } else if (Op == "GetFilling") {
    int64_t volume, money;
    if (FieldFigure(Text, "volume", volume) && FieldFigure(Text, "money", money)) {
      c.Volume = volume;
      c.Money = money;
    }
  } else if (ours && !running.Args.empty() && (Op == "PresetVolume" || Op == "PresetMoney" || Op == "SetPrice")) {
    double v;
    if (trace::ReadFigure(running.Args.back(), v)) {
      if (Op == "SetPrice") {
        c.Price = Hundredths(v);
      } else {
        c.Kind = Op == "PresetVolume" ? PresetKind::Volume : PresetKind::Money;
        c.Preset = Hundredths(v);
      }
    }
  }
  running.Open = false;
}

void Station::Line(std::string_view Text) {
  if (!Text.empty() && Text[0] == '#') return Comment(Text);
  portkit::LineReader r(Text);
  bool hasTime;
  int64_t ms;
  if (!r.Time(hasTime, ms)) return;
  LineMs = ms;
  if (hasTime && Epoch >= 0 && Epoch + ms > Latest) Latest = Epoch + ms;
  int ch = 0;
  if (!ChannelOf(r, ch)) {
    if (trace::IsRelease(Text)) IsReleased = true;
    return;
  }
  if (ch == 0) return;
  Channel& c = Channels[static_cast<std::size_t>(ch)];
  Call& running = Calls[static_cast<std::size_t>(ch)];
  c.Seen = true;
  if (r.Peek(">") || r.Peek("<")) return Exchange(c, running, Text);
  if (r.Take("poll ")) {
    uint8_t status, trailer;
    int64_t limit, volume, money;
    if (r.Take("status=") && Hex(r, status) && r.Take(" trailer=") && Hex(r, trailer) && r.Take(" limit=") &&
        FigureOf(r, limit) && r.Take(" volume=") && FigureOf(r, volume) && r.Take(" money=") && FigureOf(r, money)) {
      c.Poll = PollOutcome::Returned;
      c.Status = status;
      c.Trailer = trailer;
      c.Limit = limit;
      c.Volume = volume;
      c.Money = money;
    }
    return;
  }
  if (r.Peek("call")) {
    trace::Call call;
    if (trace::ReadCall(Text, call) && call.Depth == 0) running = {true, std::move(call.Op), std::move(call.Args)};
    return;
  }
  if (r.Peek("ret") || r.Peek("raised")) {
    trace::Outcome o;
    if (trace::ReadOutcome(Text, o) && o.Depth == 0) Ended(ch, o.Raised, o.Op, o.Text);
  }
}

} // namespace watch
