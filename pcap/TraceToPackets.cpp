/*
 * Turns trace lines into packets in time order. Line finds out what a line is and passes it on to
 * Exchange, Call, Outcome, Again or Note, which build up small items in Packets; an item holds
 * indexes into two shared pools, Traced for exchanges and NoteSets for comments, so like ones are
 * stored once. A channel remembers its open call and its latest finished ones, from which Again
 * writes out folded repeats. Sort comes after the last line, since it moves items that channels
 * refer to by index; then Keep, then At, which needs the notes without a packet to be gone.
 */
#include "pcap/TraceToPackets.h"

#include <algorithm>

#include "pcap/WallTime.h"
#include "portkit/HexDump.h"
#include "trace/TraceInput.h"
#include "trace/TraceLines.h"
#include "vesk/Text.h"

namespace pcap {
namespace {

constexpr std::size_t kProblemsKept = 100;
constexpr char kSeparator = '\0';

// Tells the encodings apart by the shape of the bytes: C4 E0 in Windows-1251 begins like a
// two-byte character, but E0 is no continuation byte, so the text is not UTF-8.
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

// A duration as the packet carries it: the largest 4 bytes hold for a longer one.
uint32_t Micro32(int64_t Us) { return static_cast<uint32_t>(std::clamp<int64_t>(Us, 0, 0xFFFFFFFF)); }

// The lines the conversion has no use for: the poll's codes, a pause, a channel's state, the release.
bool IsOtherLine(std::string_view Body) {
  if (Body == "release") return true;
  portkit::LineReader r(Body);
  long long ch;
  if (!r.Take("ch") || !r.Number(ch, 2)) return false;
  return r.Peek(" poll ") || r.Peek(" pause ") || r.Peek(" state ");
}

} // namespace

// Note set 0 is the empty one, so an index of 0 reads as "no notes" in the tests on Notes and
// CallNote.
TraceToPackets::TraceToPackets() : Channels(256) {
  NoteSets.emplace_back();
  NoteIndex.emplace(std::string(), 0);
}

// The index is taken from the pool's size before the insertion, so a new key gets the very place
// it is then pushed to; Pool and Index must grow together.
uint32_t TraceToPackets::Intern(std::vector<std::string>& Pool, std::unordered_map<std::string, uint32_t>& Index,
                                std::string Key) {
  const auto [at, fresh] = Index.emplace(std::move(Key), static_cast<uint32_t>(Pool.size()));
  if (fresh) Pool.push_back(at->first);
  return at->second;
}

void TraceToPackets::Line(std::string_view Text, std::string_view Where, std::optional<int64_t> WallZeroMs) {
  if (Text.empty()) return;
  ZeroMs = WallZeroMs.value_or(0);
  if (Text[0] == '#') {
    constexpr std::string_view driver = "# vesk trace ", demo = trace::kRecorderHeader;
    if (Text.substr(0, driver.size()) == driver || Text.substr(0, demo.size()) == demo) {
      trace::FileFacts file;
      trace::DriverHeader header;
      const bool isDemo = Text.substr(0, demo.size()) == demo;
      const std::string_view date = isDemo ? Text.substr(demo.size(), Text.find(';') - demo.size()) : "";
      int64_t ms;
      if (!(isDemo ? trace::ReadIsoTime(date, ms)
                   : trace::ReadFileHeader(Text, file) || trace::ReadDriverHeader(Text, header)))
        return Problem(Where, "a header that cannot be read", Text);
      Headers.push_back(Utf8(Text.substr(2)));
      ForgetBlocks(); // what the again lines after a header may refer to begins with it
    } else if (Text.find(" lines lost") != std::string_view::npos) {
      // Lost lines belong to no channel, so the note floats at the latest time seen until Sort
      // finds it a packet.
      Floating(Wall(LastAtMs), Text.substr(2));
    }
    return;
  }
  if (!WallZeroMs && !ClockMissingSaid) {
    ClockMissingSaid = true;
    Problem(Where, "no header before this line gives the wall clock: its times count from 1970-01-01", Text);
  }
  portkit::LineReader r(Text);
  bool hasTime = false;
  int64_t atMs = 0;
  if (!r.Time(hasTime, atMs)) return Problem(Where, "not a trace line", Text);
  if (hasTime) LastAtMs = atMs;
  const std::string_view body = trace::Body(Text);
  portkit::TracedExchange e;
  portkit::LineState state;
  trace::Call call;
  trace::Outcome outcome;
  trace::Again again;
  // The readers are tried in turn and the first that accepts the line decides; what neither they
  // nor IsOtherLine know is a problem.
  if (portkit::ReadTraceLine(Text, e)) {
    e.AtMs = LastAtMs;
    std::string_view what;
    if (e.Raised) {
      const std::size_t at = body.find(" raised: ");
      if (at != std::string_view::npos) what = body.substr(at + 9);
    }
    Exchange(e, what);
  } else if (portkit::ReadLineState(Text, state)) {
    // A line state is put on the channel's exchange before it; with none since the last header or
    // change of file, it is dropped.
    if (const auto& last = Channels[state.Ch].Last) Note(*last, body);
  } else if (trace::ReadCall(Text, call)) {
    Call(call.Ch, call.Depth, body);
  } else if (trace::ReadOutcome(Text, outcome)) {
    Outcome(outcome.Ch, outcome.Depth, outcome.Raised, body);
  } else if (trace::ReadAgain(Text, again)) {
    Again(again, Where);
  } else if (!IsOtherLine(body)) {
    Problem(Where, "not a trace line", Text);
  }
}

void TraceToPackets::Exchange(const portkit::TracedExchange& E, std::string_view What) {
  const std::vector<uint8_t> bytes = portkit::PacketBytes(E);
  Item it;
  it.AtUs = Wall(E.AtMs);
  it.Order = NextOrder++;
  const auto [at, fresh] =
      ExchangeIndex.emplace(std::string(bytes.begin(), bytes.end()), static_cast<uint32_t>(Traced.size()));
  if (fresh) {
    portkit::TracedExchange kept = E;
    // The shared copy carries no time or duration, as these differ between exchanges with the same
    // bytes; the item keeps them and At puts the duration back.
    kept.AtMs = 0;
    kept.TookUs.reset();
    Traced.push_back(std::move(kept));
  }
  it.Exchange = at->second;
  it.HasDuration = E.TookUs.has_value();
  it.DurationUs = Micro32(E.TookUs.value_or(0));
  it.Inbound = E.Read;
  const std::size_t index = Packets.size();
  Packets.push_back(it);
  Channel& c = Channels[E.Ch];
  // The first exchange of a call takes the call's text, and CallNote is cleared so that the later
  // ones do not repeat it.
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

// A set may be shared by many packets, so the note is added to a copy and the packet is pointed at
// the new set.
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
  Note(Packets.size() - 1, Text); // its time goes with it when it finds its packet (Sort)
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
  // After a header or at a file's start an outcome may come without its call; then just an error's
  // text is kept, as a floating note.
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
      // Listed in the block too, so that repeats of a call that failed before any exchange carry
      // the error as well.
      c->BlockItems.push_back(Packets.size() - 1);
    }
  }
  Block b;
  for (std::size_t i : c->BlockItems) {
    Item it = Packets[i];
    // Stored as the distance from the call's start: a call at 10.000 s with an exchange at 10.020
    // s keeps 20000, which Again adds to the time of a repeat.
    it.AtUs -= c->CallAtUs;
    b.Items.push_back(it);
  }
  c->Recent.push_back(std::move(b));
  // Four calls are remembered, so a repeat with a period above 4 is reported as a problem.
  if (c->Recent.size() > 4) c->Recent.pop_front();
  c->InCall = false;
  c->CallNote = 0;
  c->BlockItems.clear();
}

void TraceToPackets::Again(const trace::Again& A, std::string_view Where) {
  Channel& c = Channels[A.Ch];
  const std::string line =
      "ch" + portkit::ChannelNumber(A.Ch) + " again " + std::to_string(A.Count) + " of " + std::to_string(A.Period);
  if (static_cast<std::size_t>(A.Period) > c.Recent.size())
    return Problem(Where, "a repeat of more calls than the file has of the channel before it", line);
  const int64_t fromUs = Wall(A.AtMs), spanUs = (A.UntilMs - A.AtMs) * 1000;
  // Capped at 2^40 to fit a signed number; the cap still lies above the limit below, so a huge
  // count is refused, not shortened. A span of 5 ms admits up to 5000 + 1000 + 1 = 6001 calls.
  const auto count = static_cast<int64_t>(std::min<uint64_t>(A.Count, 1ULL << 40));
  // The calls at least a microsecond apart (the times are whole milliseconds: the last may be
  // up to one later than T says), and their packets countable.
  if (spanUs < 0 || count - 1 > spanUs + 1000 || count > 0xFFFFFFFFLL)
    return Problem(Where, "a repeat whose count does not fit its time", line);
  // Short: every repeat carries it (a day's capture may have millions).
  const std::string note = "one of the " + std::to_string(count) + " repeats folded at " + std::string(Where);
  const std::size_t period = static_cast<std::size_t>(A.Period);
  std::unordered_map<uint32_t, uint32_t> noted; // an item's notes -> with the note of the repeat
  for (int64_t k = 0; k < count; ++k) {
    // Cycles through the last calls of the period, oldest first: with four remembered and a period
    // of 2, the repeats take entries 2, 3, 2, 3 and so on, counted from 0.
    const Block& b = c.Recent[c.Recent.size() - period + static_cast<std::size_t>(k) % period];
    // Spreads the repeats evenly, the last exactly at the end: 10000 microseconds over 4 repeats
    // give 0, 3333, 6666 and 10000. The remainder is shared out separately so that rounding does
    // not add up; a count of 1 would divide by zero.
    const int64_t at = count == 1 ? fromUs : fromUs + spanUs / (count - 1) * k + spanUs % (count - 1) * k / (count - 1);
    for (const Item& original : b.Items) {
      Item it = original;
      it.AtUs = at + original.AtUs;
      it.Order = NextOrder++;
      if (it.Exchange != kNone) {
        it.Repeat = true;
        // A repeat has the mean duration or none, not that of the call it copies.
        it.HasDuration = A.MeanTookUs.has_value();
        it.DurationUs = Micro32(A.MeanTookUs.value_or(0));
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
  ClockMissingSaid = false;
  LastAtMs = 0;
}

void TraceToPackets::Problem(std::string_view Where, std::string_view What, std::string_view Text) {
  // Counts on past the texts kept: with 130 problems the list holds 100, and the caller can tell
  // that 30 are left out.
  ++Problems_;
  if (Trouble.size() < kProblemsKept)
    Trouble.push_back(std::string(Where) + ": " + std::string(What) +
                      (Text.empty() ? std::string() : ": " + trace::Escaped(Text, 200)));
}

void TraceToPackets::Sort() {
  // Order, handed out as items are made, settles equal times, which std::sort alone may swap.
  std::sort(Packets.begin(), Packets.end(),
            [](const Item& A, const Item& B) { return A.AtUs != B.AtUs ? A.AtUs < B.AtUs : A.Order < B.Order; });
  // Each note without a packet goes to the next packet, with its own time first; those after the
  // last to the last.
  std::string pending;
  std::size_t kept = 0;
  for (const Item& it : Packets) {
    if (it.Exchange == kNone) {
      const std::string& notes = NoteSets[it.Notes];
      for (std::size_t from = 0; from <= notes.size();) {
        const std::size_t end = std::min(notes.find(kSeparator, from), notes.size());
        if (!pending.empty()) pending += kSeparator;
        pending += WallText(it.AtUs) + ": " + notes.substr(from, end - from);
        from = end + 1;
      }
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
    // With no packet at all, the notes join the headers instead of being lost.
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

void TraceToPackets::Keep(std::optional<int64_t> FromUs, std::optional<int64_t> ToUs) {
  if (!FromUs && !ToUs) return; // all of it: no copy of a day's packets made
  const auto outside = [&](const Item& P) { return (FromUs && P.AtUs < *FromUs) || (ToUs && P.AtUs >= *ToUs); };
  // Counted before the erasure, while the repeats to go are still there. FromUs itself is inside
  // the range, ToUs outside.
  RepeatCount -= static_cast<std::size_t>(
      std::count_if(Packets.begin(), Packets.end(), [&](const Item& P) { return P.Repeat && outside(P); }));
  Packets.erase(std::remove_if(Packets.begin(), Packets.end(), outside), Packets.end());
  Packets.shrink_to_fit();
}

pcap::Packet TraceToPackets::At(std::size_t I) const {
  const Item& it = Packets[I];
  pcap::Packet p;
  p.AtMicroseconds = it.AtUs;
  p.Data =
      portkit::PacketBytes(Traced[it.Exchange], it.HasDuration ? std::optional<uint32_t>(it.DurationUs) : std::nullopt);
  p.Way = it.Inbound ? Direction::Inbound : Direction::Outbound;
  const std::string& notes = NoteSets[it.Notes];
  // The test on Notes matters: splitting the empty set 0 would give one empty comment.
  for (std::size_t from = 0; it.Notes && from <= notes.size();) {
    const std::size_t end = std::min(notes.find(kSeparator, from), notes.size());
    p.Comments.push_back(notes.substr(from, end - from));
    from = end + 1;
  }
  return p;
}

} // namespace pcap
