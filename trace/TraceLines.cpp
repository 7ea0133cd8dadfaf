/*
 * Turns what the driver does (calls, outcomes, polls, pauses, channel states, repeats) into trace
 * text and parses most of those kinds back. The writers return a line without its time. On the way
 * back, Body strips the time for calls, outcomes and releases, the state and again readers take it
 * themselves because they return it, and headers are matched from their first byte. A structured
 * reader fills a local result and assigns it to its output only once the line has passed, so a
 * refused line leaves the caller's value alone. StateLine and ReadStateLine share one key table,
 * so a key's spelling and type are set in one place.
 */
#include "trace/TraceLines.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/FpuMode.h"
#include "portkit/ExchangeTrace.h"
#include "portkit/HexDump.h"
#include "portkit/TraceReader.h"

namespace trace {
namespace {

// Both digits are written even for small values: 0x0A gives "0A".
void AppendHex2(std::string& To, uint8_t Value) {
  static const char kDigits[] = "0123456789ABCDEF";
  To += kDigits[Value >> 4];
  To += kDigits[Value & 0x0F];
}

// A line's start, with room for the rest: one allocation a line.
std::string Kind(const char* Name, const Caller& Who, std::size_t Rest) {
  std::string s;
  // 16 covers "chNN " (5), the longest name "raised" (6) and a depth up to ":1000" (5). Too small
  // a Rest costs another allocation, nothing else.
  s.reserve(16 + Rest);
  // The range is tested on the wide value before it is narrowed, so 257 does not pass for channel
  // 1. The -1 of an operation without a channel gets no prefix either.
  if (Who.Ch >= 1 && Who.Ch <= 32) {
    s += "ch";
    s += portkit::ChannelNumber(static_cast<uint8_t>(Who.Ch));
    s += ' ';
  }
  s += Name;
  if (Who.Depth != 0) {
    s += ':';
    s += std::to_string(Who.Depth);
  }
  return s;
}

// The channel a call's line starts with, if any.
bool ReadChannel(portkit::LineReader& R, int& Ch) {
  Ch = 0;
  // A line without a channel is a success with Ch 0. No kind name starts with "ch", so once it is
  // seen a malformed number fails the line.
  if (!R.Peek("ch")) return true;
  R.Take("ch");
  return R.Small(Ch, 32, 2) && Ch >= 1 && R.Take(" ");
}

// "name" or "name:D" and the space after it.
bool ReadKind(portkit::LineReader& R, std::string_view Name, int& Depth) {
  if (!R.Take(Name)) return false;
  Depth = 0;
  if (R.Take(":")) {
    long long d;
    // Depth 0 is written as no suffix at all, so ":0" is refused.
    if (!R.Number(d) || d < 1 || d > 1000) return false;
    Depth = static_cast<int>(d);
  }
  return R.Take(" ");
}

constexpr std::string_view kHeader = "# vesk trace ";
constexpr std::string_view kTimes = "; times in seconds since the start";
constexpr std::string_view kContinued = "; continued";

// Compares the bytes: -0.0 differs from 0 and so gets written, a NaN matches the same NaN, and no
// floating-point comparison runs in the host's modes.
bool SameFigure(const double& A, const double& B) { return std::memcmp(&A, &B, sizeof A) == 0; }

// The keys of a state line, in their order: each with its field and how it is written and read.
struct StateKey {
  const char* Name;
  double ChannelState::*Figure; // a figure, or
  // As decides which one of the four member pointers is used; the others stay null. A row whose As
  // does not fit its pointer would go through a null one.
  enum Kind { F, Int, Flag, Byte } As;
  int32_t ChannelState::*Int32 = nullptr;
  bool ChannelState::*Bool = nullptr;
  uint8_t ChannelState::*Uint8 = nullptr;
};
// The row order is the order of writing, and a row's index is its bit in ReadStateLine's 32-bit
// mask, so the table cannot grow past 32 rows. Renaming a key makes traces already written
// unreadable.
const StateKey kStateKeys[] = {
    {"price", &ChannelState::Price, StateKey::F},
    {"volume", &ChannelState::Volume, StateKey::F},
    {"money", &ChannelState::Money, StateKey::F},
    {"vlimit", &ChannelState::VolumeLimit, StateKey::F},
    {"mlimit", &ChannelState::MoneyLimit, StateKey::F},
    {"avg", &ChannelState::Averaged, StateKey::F},
    {"hold", nullptr, StateKey::Int, &ChannelState::Hold},
    {"started", nullptr, StateKey::Flag, nullptr, &ChannelState::Started},
    {"link", nullptr, StateKey::Byte, nullptr, nullptr, &ChannelState::Link},
    {"aux", &ChannelState::Aux, StateKey::F},
    {"reply", nullptr, StateKey::Byte, nullptr, nullptr, &ChannelState::ReplyLength},
    {"line", nullptr, StateKey::Byte, nullptr, nullptr, &ChannelState::LineAnswer},
};

// "chNN " of a line of the driver's own about a channel 1..32.
bool ReadOwnChannel(portkit::LineReader& R, uint8_t& Ch) {
  // Unlike in ReadChannel, the channel is required here.
  int ch = 0;
  if (!R.Take("ch") || !R.Small(ch, 32, 2) || ch < 1 || !R.Take(" ")) return false;
  Ch = static_cast<uint8_t>(ch);
  return true;
}

} // namespace

// Figures are written in the driver's floating-point modes, whatever the host has set (an
// unmasked exception would trap), as the driver computes its own. The conversion is a call of
// the library's, so it runs whole inside the scope.
std::string Figure(const double& Value) {
  const plat::TFpuModeScope fpu;
  char buf[64];
  // The shortest form of a double needs at most 24 characters, so the buffer cannot run out and
  // r.ec needs no test. to_chars writes no terminator; r.ptr marks the end.
  const auto r = std::to_chars(buf, buf + sizeof buf, Value);
  return std::string(buf, r.ptr);
}

// Kept apart from the double overload so that a float gets its own shortest text: 0.1f gives
// "0.1", where widening it first would give "0.10000000149011612".
std::string Figure(const float& Value) {
  const plat::TFpuModeScope fpu;
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, Value);
  return std::string(buf, r.ptr);
}

bool ReadFigure(std::string_view Text, double& Value) {
  if (Text.empty()) return false;
  const plat::TFpuModeScope fpu;
  // The whole text must be used up, so "1.5x" is refused, as are a leading space or plus sign.
  // Value may already have been set when that check fails.
  const auto r = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return r.ec == std::errc() && r.ptr == Text.data() + Text.size();
}

// Arguments go in as they are. ReadCall ends each at the first ',' or ')' and refuses an empty
// one, so an argument must be non-empty and hold neither.
std::string CallLine(const Caller& Who, std::string_view Op, const std::vector<std::string>& Args) {
  std::size_t rest = Op.size() + 2;
  for (const std::string& a : Args) rest += a.size() + 2;
  std::string s = Kind("call", Who, rest);
  s += ' ';
  s += Op;
  s += '(';
  for (std::size_t i = 0; i < Args.size(); ++i) {
    if (i) s += ", ";
    s += Args[i];
  }
  s += ')';
  return s;
}

// Result brings its own "= " when the operation has a value. An empty one leaves no trailing
// space, which ReadOutcome allows for.
std::string ReturnLine(const Caller& Who, std::string_view Op, const std::string& Result) {
  std::string s = Kind("ret", Who, Op.size() + Result.size() + 2);
  s += ' ';
  s += Op;
  if (!Result.empty()) {
    s += ' ';
    s += Result;
  }
  return s;
}

// The message comes last, so it may hold spaces and colons; ReadOutcome hands back class and
// message together as Text.
std::string RaisedLine(const Caller& Who, std::string_view Op, std::string_view Class, std::string_view MessageUtf8) {
  std::string s = Kind("raised", Who, Op.size() + Class.size() + MessageUtf8.size() + 4);
  s += ' ';
  s += Op;
  s += ' ';
  s += Class;
  s += ": ";
  s += MessageUtf8;
  return s;
}

std::string PollLine(uint8_t Ch, uint8_t Status, uint8_t Trailer, const float& Limit, const double& Volume,
                     const double& Money) {
  std::string s;
  s.reserve(96);
  s += "ch";
  s += portkit::ChannelNumber(Ch);
  s += " poll status=";
  AppendHex2(s, Status);
  s += " trailer=";
  AppendHex2(s, Trailer);
  s += " limit=";
  s += Figure(Limit);
  s += " volume=";
  s += Figure(Volume);
  s += " money=";
  s += Figure(Money);
  return s;
}

std::string PauseLine(uint8_t Ch, uint32_t Ms, int64_t TookMicroseconds) {
  // A negative duration is written as 0, since its remainder would put a minus sign after the
  // point. 20345 microseconds become "20.345".
  const long long us = TookMicroseconds > 0 ? static_cast<long long>(TookMicroseconds) : 0;
  char text[80];
  std::snprintf(text, sizeof text, "ch%02u pause %u ms took %lld.%03lld ms", static_cast<unsigned>(Ch),
                static_cast<unsigned>(Ms), us / 1000, us % 1000);
  return text;
}

std::string ReleaseLine() { return "release"; }

// For ReadDriverHeader to split the line again, Driver must not contain " (", and Modes needs at
// least one entry.
std::string HeaderLine(const std::string& Iso, const std::string& Driver, const std::string& Library,
                       const std::vector<int32_t>& Modes, bool Continued) {
  std::string modes;
  for (std::size_t i = 0; i < Modes.size(); ++i) {
    if (i) modes += ',';
    modes += std::to_string(Modes[i]);
  }
  return std::string(kHeader) + Iso + "; driver " + Driver + " (" + Library + "); modes " + modes +
         std::string(kTimes) + (Continued ? std::string(kContinued) : std::string());
}

// With a volume of 12.5 and a link of 2 on channel 3, and the rest fresh, this gives "ch03 state
// volume=12.5 link=2".
std::string StateLine(uint8_t Ch, const ChannelState& S) {
  // The default member values are part of the format: a key left out means this value, and
  // ReadStateLine starts from the same defaults. Changing one changes what existing traces say.
  static const ChannelState fresh;
  std::string s = "ch";
  s += portkit::ChannelNumber(Ch);
  s += " state";
  // Appended piece by piece: gcc 12 at -O3 takes a literal assigned to a string for an
  // overlapping copy.
  auto key = [&](const StateKey& K) {
    s += ' ';
    s += K.Name;
    s += '=';
  };
  for (const StateKey& k : kStateKeys) {
    switch (k.As) {
    case StateKey::F:
      // The continue leaves the switch and goes on to the next key, before anything of this one
      // has been appended.
      if (SameFigure(S.*k.Figure, fresh.*k.Figure)) continue;
      key(k);
      s += Figure(S.*k.Figure);
      break;
    case StateKey::Int:
      if (S.*k.Int32 == fresh.*k.Int32) continue;
      key(k);
      s += std::to_string(S.*k.Int32);
      break;
    case StateKey::Flag:
      if (S.*k.Bool == fresh.*k.Bool) continue;
      key(k);
      s += S.*k.Bool ? '1' : '0';
      break;
    case StateKey::Byte:
      if (S.*k.Uint8 == fresh.*k.Uint8) continue;
      key(k);
      s += std::to_string(S.*k.Uint8);
      break;
    }
  }
  return s;
}

// Count is in blocks, not rounds: 5 of 2 after blocks A, B stands for A, B, A, B, A. The time of
// the first repeat is not passed in, as it is the line's own time.
std::string AgainLine(uint8_t Ch, uint64_t Count, int Period, int64_t UntilMs,
                      const std::optional<int64_t>& MeanTookUs) {
  std::string s = "ch";
  s += portkit::ChannelNumber(Ch);
  s += " again " + std::to_string(Count) + " of " + std::to_string(Period) + " until " + portkit::Thousandths(UntilMs);
  if (MeanTookUs) s += " took " + portkit::Milliseconds(*MeanTookUs);
  return s;
}

std::string_view Body(std::string_view Line) {
  portkit::LineReader r(Line);
  bool hasTime;
  int64_t at;
  // Text without a readable time comes back whole. The result is a view into Line and lives no
  // longer than its characters.
  if (!r.Time(hasTime, at)) return Line;
  return r.Remaining();
}

bool ReadCall(std::string_view Line, Call& Out) {
  portkit::LineReader r(Body(Line));
  Call c;
  if (!ReadChannel(r, c.Ch) || !ReadKind(r, "call", c.Depth)) return false;
  c.Op = std::string(r.Until("("));
  if (c.Op.empty() || !r.Take("(")) return false;
  // "Op()" is settled here because the loop refuses an empty argument.
  if (!r.Take(")")) {
    for (;;) {
      std::string_view rest = r.Remaining();
      const std::size_t end = rest.find_first_of(",)");
      if (end == std::string_view::npos || end == 0) return false;
      c.Args.emplace_back(rest.substr(0, end));
      // Moves the reader up to the delimiter just found. For "3, 45.6)" the first round takes "3"
      // and then ", ", the second takes "45.6" and stops at ")".
      r.Until(rest.substr(end, 1));
      if (r.Take(")")) break;
      if (!r.Take(", ")) return false;
    }
  }
  if (!r.AtEnd()) return false;
  Out = std::move(c);
  return true;
}

bool ReadOutcome(std::string_view Line, Outcome& Out) {
  portkit::LineReader r(Body(Line));
  Outcome o;
  if (!ReadChannel(r, o.Ch)) return false;
  if (ReadKind(r, "raised", o.Depth))
    o.Raised = true;
  else if (!ReadKind(r, "ret", o.Depth))
    return false;
  o.Op = std::string(r.Until(" "));
  if (o.Op.empty()) return false;
  // The result is ignored on purpose: a return without a value ends right after the operation's
  // name, and Text is then empty.
  r.Take(" ");
  o.Text = std::string(r.Remaining());
  Out = std::move(o);
  return true;
}

bool IsRelease(std::string_view Line) { return Body(Line) == "release"; }

bool ReadDriverHeader(std::string_view Line, DriverHeader& Out) {
  if (Line.substr(0, kHeader.size()) != kHeader) return false;
  std::string_view rest = Line.substr(kHeader.size());
  DriverHeader h;
  // The endings are peeled off from the back, in the reverse of the order HeaderLine appends them.
  if (rest.size() >= kContinued.size() && rest.substr(rest.size() - kContinued.size()) == kContinued) {
    h.Continued = true;
    rest.remove_suffix(kContinued.size());
  }
  if (rest.size() < kTimes.size() || rest.substr(rest.size() - kTimes.size()) != kTimes) return false;
  rest.remove_suffix(kTimes.size());
  const std::size_t driver = rest.find("; driver ");
  // Searched from the back, so a "; modes " inside the driver or library name does not split the
  // line too early.
  const std::size_t modes = rest.rfind("; modes ");
  if (driver == std::string_view::npos || modes == std::string_view::npos || modes < driver) return false;
  h.Iso = std::string(rest.substr(0, driver));
  std::chrono::system_clock::time_point at;
  // Parsed only to check it; the header keeps the time as text.
  if (!portkit::ReadIsoTime(h.Iso, at)) return false;
  // 9 is the length of "; driver " and 8, below, that of "; modes ". The two cannot overlap, so
  // the length never goes below zero.
  const std::string_view who = rest.substr(driver + 9, modes - driver - 9);
  const std::size_t library = who.find(" (");
  if (library == std::string_view::npos || who.empty() || who.back() != ')') return false;
  h.Driver = std::string(who.substr(0, library));
  // The 3 stands for " (" and the closing ")". In "vesk 2.1 (vesk.dll)", 19 characters with " ("
  // at 8, it leaves the 8 of "vesk.dll".
  h.Library = std::string(who.substr(library + 2, who.size() - library - 3));
  portkit::LineReader r(rest.substr(modes + 8));
  do {
    long long m;
    if (!r.Signed(m) || m > 0x7FFFFFFF || m < -0x7FFFFFFF) return false;
    h.Modes.push_back(static_cast<int32_t>(m));
  } while (r.Take(","));
  if (!r.AtEnd()) return false;
  Out = std::move(h);
  return true;
}

bool ReadStateLine(std::string_view Line, StateRead& Out) {
  portkit::LineReader r(Line);
  bool hasTime;
  StateRead s;
  if (!r.Time(hasTime, s.AtMs) || !ReadOwnChannel(r, s.Ch) || !r.Take("state")) return false;
  // One bit per table row, to refuse a key given twice. The order of the keys is not checked, and
  // a line with no keys reads as a fresh state.
  unsigned seen = 0;
  while (!r.AtEnd()) {
    if (!r.Take(" ")) return false;
    const std::string_view key = r.Until("=");
    if (!r.Take("=")) return false;
    const std::string_view value = r.Until(" ");
    std::size_t at = 0;
    while (at < std::size(kStateKeys) && key != kStateKeys[at].Name) ++at;
    // An unknown key fails the whole line. The index is tested first, so the shift and the table
    // access below stay within the table.
    if (at == std::size(kStateKeys) || (seen & (1u << at)) != 0 || value.empty()) return false;
    seen |= 1u << at;
    const StateKey& k = kStateKeys[at];
    // A reader over the value alone, so that AtEnd refuses a number with something after it, such
    // as "12x".
    portkit::LineReader v(value);
    long long n = 0;
    switch (k.As) {
    case StateKey::F:
      if (!ReadFigure(value, s.State.*k.Figure)) return false;
      break;
    case StateKey::Int:
      if (!v.Signed(n) || !v.AtEnd() || n > 0x7FFFFFFF || n < -0x7FFFFFFF) return false;
      s.State.*k.Int32 = static_cast<int32_t>(n);
      break;
    case StateKey::Flag:
      if (value != "0" && value != "1") return false;
      s.State.*k.Bool = value == "1";
      break;
    case StateKey::Byte:
      if (!v.Number(n) || !v.AtEnd() || n > 255) return false;
      s.State.*k.Uint8 = static_cast<uint8_t>(n);
      break;
    }
  }
  Out = s;
  return true;
}

bool ReadAgain(std::string_view Line, Again& Out) {
  portkit::LineReader r(Line);
  bool hasTime;
  Again a;
  long long count = 0;
  int period = 0;
  // The checks run in the order of the text, each moving the reader on. "ch03 again 5 of 2 until
  // 12.345" after the time gives Count 5, Period 2 and UntilMs 12345.
  if (!r.Time(hasTime, a.AtMs) || !ReadOwnChannel(r, a.Ch) || !r.Take("again ") || !r.Number(count) || count < 1 ||
      !r.Take(" of ") || !r.Small(period, 4) || period < 1 || !r.Take(" until ") || !r.Seconds(a.UntilMs))
    return false;
  // Without this part MeanTookUs stays empty, which is not the same as a mean of 0.
  if (r.Take(" took ")) {
    int64_t us = 0;
    if (!r.Milliseconds(us)) return false;
    a.MeanTookUs = us;
  }
  if (!r.AtEnd()) return false;
  a.Count = static_cast<uint64_t>(count);
  a.Period = period;
  Out = a;
  return true;
}

// Needs only the opening words and the modes, so it does not check the time, the names or what
// follows the last mode; ReadDriverHeader checks the whole line.
bool ReadHeader(std::string_view Line, std::vector<int32_t>& Modes) {
  if (Line.substr(0, kHeader.size()) != kHeader) return false;
  const std::size_t at = Line.find("; modes ");
  if (at == std::string_view::npos) return false;
  portkit::LineReader r(Line.substr(at + 8));
  std::vector<int32_t> modes;
  do {
    long long m;
    if (!r.Signed(m) || m > 0x7FFFFFFF || m < -0x7FFFFFFF) return false;
    modes.push_back(static_cast<int32_t>(m));
  } while (r.Take(","));
  Modes = std::move(modes);
  return true;
}

} // namespace trace
