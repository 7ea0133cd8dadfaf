#include "pcap/TraceToPackets.h"

#include <algorithm>
#include <chrono>

#include "portkit/HexDump.h"
#include "trace/TraceLines.h"
#include "vesk/Text.h"

namespace pcap {
namespace {

constexpr std::size_t kProblemsKept = 100;
constexpr char kSeparator = '\0';

bool ValidUtf8(std::string_view S) {
  for (std::size_t i = 0; i < S.size();) {
    const auto c = static_cast<unsigned char>(S[i]);
    const std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > S.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(S[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// Comments are UTF-8; a text that is not (what a Windows dispatcher raised) is Windows-1251.
std::string Utf8(std::string_view S) { return ValidUtf8(S) ? std::string(S) : vesk::Cp1251ToUtf8(std::string(S)); }

// "2026-12-19T11:32:10.123Z" or without the milliseconds, as microseconds since 1970.
std::optional<int64_t> IsoMicroseconds(std::string_view Iso) {
  portkit::LineReader r(Iso);
  long long y, mo, d, h, mi, s, ms = 0;
  if (!r.Number(y, 4) || !r.Take("-") || !r.Number(mo, 2) || !r.Take("-") || !r.Number(d, 2) || !r.Take("T") ||
      !r.Number(h, 2) || !r.Take(":") || !r.Number(mi, 2) || !r.Take(":") || !r.Number(s, 2))
    return std::nullopt;
  if (r.Take(".") && !r.Number(ms, 3)) return std::nullopt;
  if (!r.Take("Z") || !r.AtEnd()) return std::nullopt;
  using namespace std::chrono;
  const year_month_day date{year{static_cast<int>(y)}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!date.ok() || h > 23 || mi > 59 || s > 60 || ms > 999) return std::nullopt;
  const auto at = sys_days{date} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
  return duration_cast<microseconds>(at.time_since_epoch()).count();
}

std::string WallText(int64_t AtUs) {
  return portkit::IsoTime(std::chrono::system_clock::time_point{
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::microseconds{AtUs})});
}

// The time at a line's start and the duration after it ("  0.812+12.345 "), and the line
// without the duration, as the readers of the other fields take it.
struct Timed {
  bool HasTime = false;
  int64_t AtMs = 0;
  std::optional<uint32_t> DurationUs;
  std::string Line;
};

bool ReadTimed(std::string_view Text, Timed& Out) {
  Out = {};
  const std::size_t start = Text.find_first_not_of(' ');
  if (start == std::string_view::npos) return false;
  const std::size_t plus = Text.find('+', start);
  const std::size_t space = Text.find(' ', start);
  if (plus != std::string_view::npos && plus < space) {
    portkit::LineReader r(Text.substr(plus + 1));
    long long ms, us;
    if (!r.Number(ms) || !r.Take(".") || !r.Number(us, 3) || us > 999 || !r.Take(" ")) return false;
    const long long total = ms * 1000 + us;
    Out.DurationUs = static_cast<uint32_t>(std::min<long long>(total, 0xFFFFFFFF));
    Out.Line = std::string(Text.substr(0, plus)) + " " + std::string(r.Remaining());
  } else {
    Out.Line = std::string(Text);
  }
  portkit::LineReader r(Out.Line);
  return r.Time(Out.HasTime, Out.AtMs);
}

// "chNN again N of P until T [took A]", after the time.
struct AgainLine {
  uint8_t Ch = 0;
  long long Count = 0, Period = 0;
  int64_t UntilMs = 0;
  std::optional<uint32_t> TookUs;
};

bool ReadAgain(std::string_view Body, AgainLine& Out) {
  portkit::LineReader r(Body);
  AgainLine a;
  long long s, ms;
  if (!r.Take("ch") || !r.Small(a.Ch, 255, 2) || !r.Take(" again ") || !r.Number(a.Count) || !r.Take(" of ") ||
      !r.Number(a.Period) || !r.Take(" until ") || !r.Number(s) || !r.Take(".") || !r.Number(ms, 3) || ms > 999)
    return false;
  a.UntilMs = s * 1000 + ms;
  if (r.Take(" took ")) {
    long long whole, us;
    if (!r.Number(whole) || !r.Take(".") || !r.Number(us, 3) || us > 999) return false;
    a.TookUs = static_cast<uint32_t>(std::min<long long>(whole * 1000 + us, 0xFFFFFFFF));
  }
  if (!r.AtEnd() || a.Count < 1) return false;
  Out = a;
  return true;
}

// The lines the conversion has no use for: the poll's codes, a pause, a channel's state, the release.
bool IsOtherLine(std::string_view Body) {
  if (Body == "release") return true;
  portkit::LineReader r(Body);
  long long ch;
  if (!r.Take("ch") || !r.Number(ch, 2)) return false;
  return r.Peek(" poll ") || r.Peek(" pause ") || r.Peek(" state ");
}

} // namespace

TraceToPackets::TraceToPackets() : Channels(256) {
  NoteSets.emplace_back();
  NoteIndex.emplace(std::string(), 0);
}

uint32_t TraceToPackets::Intern(std::vector<std::string>& Pool, std::unordered_map<std::string, uint32_t>& Index,
                                std::string Key) {
  const auto [at, fresh] = Index.emplace(std::move(Key), static_cast<uint32_t>(Pool.size()));
  if (fresh) Pool.push_back(at->first);
  return at->second;
}

void TraceToPackets::Line(std::string_view Text, std::string_view Where) {
  if (Text.empty()) return;
  if (Text[0] == '#') {
    constexpr std::string_view file = "# vesk trace file ", driver = "# vesk trace ", demo = "# vesk-demo trace ";
    if (Text.substr(0, file.size()) == file) {
      Headers.push_back(Utf8(Text.substr(2)));
    } else if (Text.substr(0, driver.size()) == driver || Text.substr(0, demo.size()) == demo) {
      const std::size_t from = Text.find(" trace ") + 7;
      const std::optional<int64_t> zero = IsoMicroseconds(Text.substr(from, Text.find(';', from) - from));
      if (!zero) return Problem(Where, "a header without a readable date", Text);
      DriverHeader(*zero, Text);
    } else if (Text.find(" lines lost") != std::string_view::npos) {
      Floating(Wall(LastAtMs), Text.substr(2));
    }
    return;
  }
  Timed t;
  if (!ReadTimed(Text, t)) return Problem(Where, "not a trace line", Text);
  if (t.HasTime) LastAtMs = t.AtMs;
  if (!WallZeroUs && !ClockMissingSaid) {
    ClockMissingSaid = true;
    Problem(Where, "no header before this line gives the wall clock: its times count from 1970-01-01", Text);
  }
  const std::string_view body = trace::Body(t.Line);
  portkit::TracedExchange e;
  portkit::LineState state;
  trace::Call call;
  trace::Outcome outcome;
  AgainLine again;
  if (portkit::ReadTraceLine(t.Line, e)) {
    e.AtMs = LastAtMs;
    std::string_view what;
    if (e.Raised) {
      const std::size_t at = body.find(" raised: ");
      if (at != std::string_view::npos) what = body.substr(at + 9);
    }
    Exchange(e, t.DurationUs, what);
  } else if (portkit::ReadLineState(t.Line, state)) {
    if (const auto& last = Channels[state.Ch].Last) Note(*last, body);
  } else if (trace::ReadCall(t.Line, call)) {
    Call(call.Ch, call.Depth, body);
  } else if (trace::ReadOutcome(t.Line, outcome)) {
    Outcome(outcome.Ch, outcome.Depth, outcome.Raised, body);
  } else if (ReadAgain(body, again)) {
    Again(again.Ch, again.Count, again.Period, again.UntilMs, again.TookUs, Where);
  } else if (!IsOtherLine(body)) {
    Problem(Where, "not a trace line", Text);
  }
}

void TraceToPackets::Exchange(const portkit::TracedExchange& E, std::optional<uint32_t> DurationUs,
                              std::string_view What) {
  const std::vector<uint8_t> bytes = portkit::PacketBytes(E);
  Item it;
  it.AtUs = Wall(E.AtMs);
  it.Order = NextOrder++;
  const auto [at, fresh] =
      ExchangeIndex.emplace(std::string(bytes.begin(), bytes.end()), static_cast<uint32_t>(Traced.size()));
  if (fresh) {
    portkit::TracedExchange kept = E;
    kept.AtMs = 0;
    Traced.push_back(std::move(kept));
  }
  it.Exchange = at->second;
  it.HasDuration = DurationUs.has_value();
  it.DurationUs = DurationUs.value_or(0);
  it.Inbound = E.Read;
  const std::size_t index = Packets.size();
  Packets.push_back(it);
  Channel& c = Channels[E.Ch];
  if (c.InCall) {
    if (c.CallNote) {
      Note(index, NoteSets[c.CallNote]);
      c.CallNote = 0;
    }
    c.BlockItems.push_back(index);
  }
  if (!What.empty()) Note(index, "exchange raised: " + std::string(What));
  c.Last = index;
}

void TraceToPackets::Note(std::size_t ItemIndex, std::string_view Text) {
  Item& it = Packets[ItemIndex];
  std::string notes = NoteSets[it.Notes];
  if (!notes.empty()) notes += kSeparator;
  notes += Utf8(Text);
  it.Notes = Intern(NoteSets, NoteIndex, std::move(notes));
}

void TraceToPackets::Floating(int64_t AtUs, std::string_view Text) {
  Item it;
  it.AtUs = AtUs;
  it.Order = NextOrder++;
  it.Exchange = kNone;
  Packets.push_back(it);
  Note(Packets.size() - 1, WallText(AtUs) + ": " + std::string(Text));
}

void TraceToPackets::Call(int Ch, int Depth, std::string_view Text) {
  if (Depth != 0 || Ch < 1 || Ch > 32) return; // the driver's calls on itself, and calls without a channel
  Channel& c = Channels[static_cast<std::size_t>(Ch)];
  c.InCall = true;
  c.CallAtUs = Wall(LastAtMs);
  c.CallNote = Intern(NoteSets, NoteIndex, Utf8(Text));
  c.BlockItems.clear();
}

void TraceToPackets::Outcome(int Ch, int Depth, bool Raised, std::string_view Text) {
  if (Depth != 0) return;
  Channel* c = Ch >= 1 && Ch <= 32 ? &Channels[static_cast<std::size_t>(Ch)] : nullptr;
  if (!c || !c->InCall) {
    if (Raised) Floating(Wall(LastAtMs), Text);
    return;
  }
  if (Raised) {
    const auto exchange = std::find_if(c->BlockItems.rbegin(), c->BlockItems.rend(),
                                       [&](std::size_t i) { return Packets[i].Exchange != kNone; });
    if (exchange != c->BlockItems.rend()) {
      Note(*exchange, Text);
    } else {
      Floating(Wall(LastAtMs), Text);
      c->BlockItems.push_back(Packets.size() - 1);
    }
  }
  Block b;
  for (std::size_t i : c->BlockItems) {
    Item it = Packets[i];
    it.AtUs -= c->CallAtUs;
    b.Items.push_back(it);
  }
  c->Recent.push_back(std::move(b));
  if (c->Recent.size() > 4) c->Recent.pop_front();
  c->InCall = false;
  c->CallNote = 0;
  c->BlockItems.clear();
}

void TraceToPackets::Again(uint8_t Ch, long long Count, long long Period, int64_t UntilMs,
                           std::optional<uint32_t> TookUs, std::string_view Where) {
  Channel& c = Channels[Ch];
  const std::string line =
      "ch" + portkit::ChannelNumber(Ch) + " again " + std::to_string(Count) + " of " + std::to_string(Period);
  if (Period < 1 || static_cast<std::size_t>(Period) > c.Recent.size())
    return Problem(Where, "a repeat of more calls than the file has of the channel before it", line);
  const int64_t fromUs = Wall(LastAtMs), spanUs = (UntilMs - LastAtMs) * 1000;
  // The calls at least a microsecond apart, and their packets countable.
  if (spanUs < 0 || Count - 1 > spanUs || Count > 0xFFFFFFFFLL)
    return Problem(Where, "a repeat whose count does not fit its time", line);
  const std::string note = "one of the " + std::to_string(Count) + " repeats of " + std::string(Where) + " (" + line +
                           " from " + WallText(fromUs) + " to " + WallText(Wall(UntilMs)) + ")";
  std::unordered_map<uint32_t, uint32_t> noted; // an item's notes -> with the note of the repeat
  for (long long k = 0; k < Count; ++k) {
    const Block& b =
        c.Recent[c.Recent.size() - static_cast<std::size_t>(Period) + static_cast<std::size_t>(k % Period)];
    const int64_t at = Count == 1 ? fromUs : fromUs + spanUs / (Count - 1) * k + spanUs % (Count - 1) * k / (Count - 1);
    for (const Item& original : b.Items) {
      Item it = original;
      it.AtUs = at + original.AtUs;
      it.Order = NextOrder++;
      if (it.Exchange != kNone) {
        it.HasDuration = TookUs.has_value();
        it.DurationUs = TookUs.value_or(0);
        ++RepeatCount;
      }
      auto [n, fresh] = noted.emplace(original.Notes, 0);
      if (fresh) {
        std::string notes = NoteSets[original.Notes];
        if (!notes.empty()) notes += kSeparator;
        n->second = Intern(NoteSets, NoteIndex, notes + note);
      }
      it.Notes = n->second;
      Packets.push_back(it);
    }
  }
}

void TraceToPackets::DriverHeader(int64_t WallZero, std::string_view Text) {
  WallZeroUs = WallZero;
  Headers.push_back(Utf8(Text.substr(2)));
  ForgetBlocks();
}

void TraceToPackets::ForgetBlocks() {
  for (Channel& c : Channels) {
    c.InCall = false;
    c.CallNote = 0;
    c.BlockItems.clear();
    c.Last.reset();
    c.Recent.clear();
  }
}

void TraceToPackets::EndOfFile() {
  ForgetBlocks();
  WallZeroUs.reset();
  ClockMissingSaid = false;
  LastAtMs = 0;
}

void TraceToPackets::Problem(std::string_view Where, std::string_view What, std::string_view Text) {
  ++Problems_;
  if (Trouble.size() < kProblemsKept)
    Trouble.push_back(std::string(Where) + ": " + std::string(What) + ": " + Utf8(Text.substr(0, 200)));
}

void TraceToPackets::Sort() {
  std::sort(Packets.begin(), Packets.end(),
            [](const Item& A, const Item& B) { return A.AtUs != B.AtUs ? A.AtUs < B.AtUs : A.Order < B.Order; });
  // Each note without a packet goes to the next packet; those after the last to the last.
  std::string pending;
  std::size_t kept = 0;
  for (const Item& it : Packets) {
    if (it.Exchange == kNone) {
      if (!pending.empty()) pending += kSeparator;
      pending += NoteSets[it.Notes];
      continue;
    }
    Packets[kept] = it;
    if (!pending.empty()) {
      std::string notes = std::move(pending);
      if (it.Notes) notes += kSeparator + NoteSets[it.Notes];
      Packets[kept].Notes = Intern(NoteSets, NoteIndex, std::move(notes));
      pending.clear();
    }
    ++kept;
  }
  Packets.resize(kept);
  if (!pending.empty()) {
    if (kept) {
      Item& last = Packets[kept - 1];
      std::string notes = NoteSets[last.Notes];
      if (!notes.empty()) notes += kSeparator;
      last.Notes = Intern(NoteSets, NoteIndex, notes + pending);
    } else {
      for (std::size_t from = 0; from <= pending.size();) {
        const std::size_t end = std::min(pending.find(kSeparator, from), pending.size());
        Headers.push_back(pending.substr(from, end - from));
        from = end + 1;
      }
    }
  }
}

pcap::Packet TraceToPackets::At(std::size_t I) const {
  const Item& it = Packets[I];
  pcap::Packet p;
  p.AtMicroseconds = it.AtUs;
  p.Data =
      portkit::PacketBytes(Traced[it.Exchange], it.HasDuration ? std::optional<uint32_t>(it.DurationUs) : std::nullopt);
  p.Way = it.Inbound ? Direction::Inbound : Direction::Outbound;
  const std::string& notes = NoteSets[it.Notes];
  for (std::size_t from = 0; it.Notes && from <= notes.size();) {
    const std::size_t end = std::min(notes.find(kSeparator, from), notes.size());
    p.Comments.push_back(notes.substr(from, end - from));
    from = end + 1;
  }
  return p;
}

} // namespace pcap
