/*
 * Rebuilds the state of a station from the lines of its driver's trace. Line is the one way in: it
 * reads the time and channel, then passes the line on by its kind. A call line opens the channel's
 * entry in Calls, the lines after it gather there, and Ended closes it and files it in Recent as a
 * block. Repeat draws on those blocks for an again line, feeding the last one back through Line
 * with Replaying set so that the state changes but the counts do not. Lines must come in the
 * trace's order, because an outcome is judged against the open call and an again line against the
 * blocks before it.
 */
#include "watch/Station.h"

#include <cmath>

#include "portkit/TraceReader.h"
#include "trace/TraceFile.h"
#include "trace/TraceInput.h"
#include "trace/TraceLines.h"

namespace watch {
namespace {

// When Take is not called for long, the oldest waiting messages are dropped; MessageCount still
// includes them.
constexpr std::size_t kKeptMessages = 64;

// Rounding matters because 0.29 * 100 comes out just under 29 and would be cut to 28. An infinity
// or NaN has no whole number to round to and becomes 0.
int64_t Hundredths(double V) { return std::isfinite(V) ? std::llround(V * 100.0) : 0; }

// Two digits, capitals only: "5A" gives 5 * 16 + 10 = 90. On failure the reader has not moved and
// Out is untouched.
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
    // The name must start a word: looking for "money=" in "xmoney=1 money=2" passes over the first
    // and finds 2.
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
  // The value must be exactly two characters, so "0x5A" or a lone "5" is refused.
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

// Hands the waiting messages over once; a second call with no new line between them returns an
// empty list.
std::vector<OperatorMessage> Station::Take() {
  std::vector<OperatorMessage> out(Pending.begin(), Pending.end());
  Pending.clear();
  return out;
}

void Station::Forget() {
  Calls = {};
  for (auto& r : Recent) r.clear();
}

// Tries the file header, the driver header and the loss note in turn; a comment that is none of
// these changes nothing.
void Station::Comment(std::string_view Text) {
  trace::FileFacts file;
  if (trace::ReadFileHeader(Text, file)) {
    HaveZone = true;
    ZoneMinutes = file.LocalOffsetMinutes;
    Forget(); // an again line refers to blocks of its own file
    return;
  }
  trace::DriverHeader driver;
  if (trace::ReadDriverHeader(Text, driver)) {
    int64_t epoch;
    if (trace::ReadIsoTime(driver.Iso, epoch)) Epoch = epoch;
    Forget();
    // Figures, poll state and release flag all stay as they are here, since the driver's life goes
    // on in a new file.
    if (driver.Continued) return; // the same driver: its state lines follow
    // A new driver: its channels are a fresh driver's; what the line did and the operator saw
    // stays on the board.
    IsReleased = false;
    for (Channel& c : Channels) {
      Channel fresh;
      fresh.Seen = c.Seen;
      fresh.Faults = c.Faults;
      fresh.Message = std::move(c.Message);
      c = std::move(fresh);
    }
    return;
  }
  uint64_t lost;
  if (trace::ReadLossNote(Text, lost)) LinesLost += lost;
}

// An exchange falls under one kind only: raised comes first, then a read without reply, then a
// nonzero result. The counters add !Replaying, which is 1 for a line of the trace and 0 for a
// replayed one, already counted by Repeat.
void Station::Exchange(Channel& C, Call& Running, std::string_view Text) {
  portkit::TracedExchange e;
  if (!portkit::ReadTraceLine(Text, e)) return;
  LineFaults& f = C.Faults;
  if (e.Raised) {
    f.Raised += !Replaying;
  } else if (e.Read && !e.Handed) {
    f.NoReply += !Replaying;
    // Set during a replay too, because Ended needs it to tell a poll without reply from one that
    // failed otherwise.
    Running.NoReply = true;
  } else if (e.Result != 0) {
    f.Failed += !Replaying;
  }
}

void Station::Ended(int Ch, bool Raised, std::string_view Op, std::string_view Text) {
  Channel& c = Channels[static_cast<std::size_t>(Ch)];
  Call& running = Calls[static_cast<std::size_t>(Ch)];
  // False when the outcome's call line was not seen, as at the start of a trace begun midway; what
  // the call gathered must not then be used.
  const bool ours = running.Open && running.Op == Op;
  const bool poll = Op == "GetStatus" || Op == "GetShortStatus";
  if (Raised) {
    // "ESerialIO: Невозможно остановить ТРК": the operator sees the message.
    const std::size_t colon = Text.find(": ");
    // Nothing of a trace's text may act on the terminal it is shown on.
    const std::string message = trace::Escaped(
        std::string(Op) + ": " + std::string(colon == std::string_view::npos ? Text : Text.substr(colon + 2)), 200);
    MessageCount += !Replaying;
    ++running.Lines.Messages;
    // A poll that raises the same text again and again is announced once; each occurrence is still
    // counted.
    if (message != c.Message) {
      Pending.push_back({Ch, Wall(LineMs), message});
      if (Pending.size() > kKeptMessages) Pending.pop_front();
    }
    c.Message = message;
    if (poll) c.Poll = ours && running.NoReply ? PollOutcome::NoReply : PollOutcome::Failed;
  } else if (Op == "GetShortStatus") {
    uint8_t trailer;
    // A GetStatus that returns has no branch of its own here: its figures come from the channel's
    // poll line.
    if (FieldHex(Text, "status", c.Status) && FieldHex(Text, "trailer", trailer)) c.Poll = PollOutcome::Returned;
  } else if (Op == "GetFilling") {
    int64_t volume, money;
    // Both figures must be readable before either is stored, so volume and money belong to the
    // same reading.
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
  if (running.Open && !Replaying) {
    Block& b = running.Lines;
    // The block's faults are the channel's now less those at the call's start: 7 now and 5 before
    // make 2. The counts only grow in between, so the subtraction cannot wrap.
    b.Faults = c.Faults;
    b.Faults.NoReply -= running.Before.NoReply;
    b.Faults.Raised -= running.Before.Raised;
    b.Faults.Failed -= running.Before.Failed;
    std::deque<Block>& recent = Recent[static_cast<std::size_t>(Ch)];
    recent.push_back(std::move(b));
    if (recent.size() > kRecentBlocks) recent.pop_front();
  }
  // Closes the call even when the outcome did not match it, so later lines are not added to it.
  running = {};
}

// Sets figures only; the poll outcome is left alone, so a channel known just from its state line
// still reads "not polled".
void Station::State(Channel& C, std::string_view Text) {
  trace::StateRead s;
  if (!trace::ReadStateLine(Text, s)) return;
  const ChannelState& st = s.State;
  C.Volume = Hundredths(st.Volume);
  C.Money = Hundredths(st.Money);
  // A price of 0 in a state line counts as not known and is shown as a dash.
  C.Price = st.Price > 0 ? Hundredths(st.Price) : -1;
  // A volume limit wins when both are given: 20 litres beside a money limit gives Volume and a
  // Preset of 2000.
  C.Kind = st.VolumeLimit > 0 ? PresetKind::Volume : st.MoneyLimit > 0 ? PresetKind::Money : PresetKind::None;
  C.Preset = Hundredths(st.VolumeLimit > 0 ? st.VolumeLimit : st.MoneyLimit);
}

// The channel's last P blocks, N times more in turn, the oldest first: their faults and messages
// counted, and the state after the last of them, which is the state after that block once more.
void Station::Repeat(int Ch, std::string_view Text) {
  trace::Again a;
  const std::deque<Block>& recent = Recent[static_cast<std::size_t>(Ch)];
  // An again line that reaches back past the blocks held, for instance just after Forget, is
  // passed over and nothing is counted.
  if (!trace::ReadAgain(Text, a) || static_cast<std::size_t>(a.Period) > recent.size()) return;
  const std::size_t first = recent.size() - static_cast<std::size_t>(a.Period);
  const uint64_t period = static_cast<uint64_t>(a.Period);
  Channel& c = Channels[static_cast<std::size_t>(Ch)];
  for (std::size_t i = 0; i < recent.size() - first; ++i) {
    const Block& b = recent[first + i];
    // With a Period of 2 and a Count of 5, each block runs twice and the one left over goes to the
    // older: 3 and 2 times.
    const uint64_t times = a.Count / period + (i < a.Count % period);
    c.Faults.Add(b.Faults, times);
    MessageCount += b.Messages * times;
  }
  if (Epoch >= 0 && Epoch + a.UntilMs > Latest) Latest = Epoch + a.UntilMs;
  // The block the repeats end on: for a Count of 5 and a Period of 2, (5 - 1) % 2 = 0, the older
  // one.
  const std::vector<std::string> last = recent[first + static_cast<std::size_t>((a.Count - 1) % period)].Lines;
  Replaying = true;
  ReplayMs = a.UntilMs;
  // Runs the block through the usual path to set the channel's state. Its lines still carry their
  // old times, so Line uses ReplayMs instead.
  for (const std::string& line : last) Line(line);
  Replaying = false;
}

void Station::Line(std::string_view Text) {
  if (!Text.empty() && Text[0] == '#') return Comment(Text);
  portkit::LineReader r(Text);
  bool hasTime;
  int64_t ms;
  std::optional<int64_t> took;
  if (!r.Time(hasTime, ms, took)) return;
  LineMs = Replaying ? ReplayMs : ms;
  // The clock only moves forward, and needs the driver header's Epoch: times in the trace count
  // from there.
  if (hasTime && !Replaying && Epoch >= 0 && Epoch + ms > Latest) Latest = Epoch + ms;
  int ch = 0;
  if (!ChannelOf(r, ch)) {
    if (trace::IsRelease(Text)) IsReleased = true;
    return;
  }
  if (ch == 0) return;
  Channel& c = Channels[static_cast<std::size_t>(ch)];
  Call& running = Calls[static_cast<std::size_t>(ch)];
  c.Seen = true;
  // Done before the line is sorted by kind, so nested calls and the outcome line are in the block
  // as well. The call line itself is added further down, once the entry has been reset.
  if (running.Open && !Replaying) running.Lines.Lines.emplace_back(Text);
  if (r.Peek(">") || r.Peek("<")) return Exchange(c, running, Text);
  if (r.Take("poll ")) {
    uint8_t status, trailer;
    int64_t limit, volume, money;
    // Nothing is stored until the whole line has been read, so a damaged poll line leaves the last
    // good figures standing.
    if (r.Take("status=") && Hex(r, status) && r.Take(" trailer=") && Hex(r, trailer) && r.Take(" limit=") &&
        FigureOf(r, limit) && r.Take(" volume=") && FigureOf(r, volume) && r.Take(" money=") && FigureOf(r, money)) {
      c.Poll = PollOutcome::Returned;
      c.Status = status;
      c.Limit = limit;
      c.Volume = volume;
      c.Money = money;
    }
    return;
  }
  if (r.Peek("state")) return State(c, Text);
  if (r.Peek("again ")) {
    if (!Replaying) Repeat(ch, Text);
    return;
  }
  if (r.Peek("call")) {
    trace::Call call;
    // Only the host's own calls, at depth 0, open an entry; one made inside another is just a line
    // of the outer call.
    if (!trace::ReadCall(Text, call) || call.Depth != 0) return;
    // A call still open at this point never got its outcome; it is dropped and leaves no block
    // behind.
    running = {};
    running.Open = true;
    running.Op = std::move(call.Op);
    running.Args = std::move(call.Args);
    // Taken before any exchange of the call is counted, as Ended subtracts it to find the call's
    // own faults.
    running.Before = c.Faults;
    if (!Replaying) running.Lines.Lines.emplace_back(Text);
    return;
  }
  if (r.Peek("ret") || r.Peek("raised")) {
    trace::Outcome o;
    if (trace::ReadOutcome(Text, o) && o.Depth == 0) Ended(ch, o.Raised, o.Op, o.Text);
  }
}

} // namespace watch
