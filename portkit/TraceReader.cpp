/*
 * Parses trace lines by moving a cursor from left to right: a successful step removes what it
 * matched from Rest, and a mismatch in a required part ends the parse. ReadTraceLine and
 * ReadLineState both begin with the optional time and the channel, then branch on what follows.
 * They fill a local value and copy it to Out only once the line is accepted, so a refused line
 * leaves Out as it was. TracedExchange::Of builds the same kind of value straight from an
 * ExchangeLine.
 */
#include "portkit/TraceReader.h"

#include <cstdint>

namespace portkit {
namespace {

// Only for characters that IsHex accepts: 'C' gives 67 - 65 + 10 = 12.
int Digit(char C) { return C <= '9' ? C - '0' : C - 'A' + 10; }
bool IsHex(char C) { return (C >= '0' && C <= '9') || (C >= 'A' && C <= 'F'); }
// Two hex digits that make a whole word.
bool IsHexPair(std::string_view S) {
  return S.size() >= 2 && IsHex(S[0]) && IsHex(S[1]) && (S.size() == 2 || S[2] == ' ');
}

} // namespace

bool LineReader::Take(std::string_view Text) {
  if (!Peek(Text)) return false;
  Rest.remove_prefix(Text.size());
  return true;
}

// Stopping at 18 digits keeps v within 64 bits; a 19th digit is left in Rest. On failure Rest
// doesn't move.
bool LineReader::Number(long long& Out, std::size_t MinDigits) {
  std::size_t n = 0;
  long long v = 0;
  while (n < Rest.size() && n < 18 && Rest[n] >= '0' && Rest[n] <= '9') v = v * 10 + (Rest[n++] - '0');
  if (n < MinDigits) return false;
  Rest.remove_prefix(n);
  Out = v;
  return true;
}

// A "-" without digits fails with the sign already taken, so the caller has to give up the line,
// as both readers below do.
bool LineReader::Signed(long long& Out) {
  const bool negative = Take("-");
  if (!Number(Out)) return false;
  if (negative) Out = -Out;
  return true;
}

void LineReader::Bytes(std::vector<uint8_t>& Out) {
  while (IsHexPair(Rest)) {
    Out.push_back(static_cast<uint8_t>(Digit(Rest[0]) << 4 | Digit(Rest[1])));
    Rest.remove_prefix(2);
    // The space is taken only when another pair follows. From "03 0E rc=2" this leaves " rc=2",
    // which ReadTraceLine matches with its leading space.
    if (!(Rest.size() >= 3 && Rest[0] == ' ' && IsHexPair(Rest.substr(1)))) break;
    Rest.remove_prefix(1);
  }
}

std::string_view LineReader::Until(std::string_view Stop) {
  const std::size_t at = Rest.find(Stop);
  // When Stop isn't found, at is npos and substr takes the whole rest.
  const std::string_view taken = Rest.substr(0, at);
  Rest.remove_prefix(taken.size());
  return taken;
}

void LineReader::SkipSpaces() {
  while (!Rest.empty() && Rest[0] == ' ') Rest.remove_prefix(1);
}

// Whole units and exactly three decimals of a thousandth each: at most 15 digits before the
// point, so that the count of thousandths fits in 64 bits whatever the line says.
bool LineReader::Seconds(int64_t& Ms) {
  auto digit = [this](std::size_t At) { return At < Rest.size() && Rest[At] >= '0' && Rest[At] <= '9'; };
  std::size_t n = 0;
  while (digit(n)) ++n;
  if (n == 0 || n > 15 || Rest.size() < n + 4 || Rest[n] != '.' || !digit(n + 1) || !digit(n + 2) || !digit(n + 3) ||
      digit(n + 4))
    return false;
  int64_t v = 0;
  // "0.940" has n = 1: five characters are read, the point is skipped and v becomes 940.
  for (std::size_t i = 0; i < n + 4; ++i)
    if (i != n) v = v * 10 + (Rest[i] - '0');
  Rest.remove_prefix(n + 4);
  Ms = v;
  return true;
}

bool LineReader::Milliseconds(int64_t& Us) { return Seconds(Us); }

bool LineReader::Time(bool& HasTime, int64_t& AtMs) {
  std::optional<int64_t> took;
  return Time(HasTime, AtMs, took);
}

bool LineReader::Time(bool& HasTime, int64_t& AtMs, std::optional<int64_t>& TookUs) {
  SkipSpaces();
  HasTime = false;
  AtMs = 0;
  TookUs.reset();
  // A line that starts with anything but a digit simply has no time, which is success; once a
  // digit is seen, the time must be complete and end in a space.
  if (Rest.empty() || Rest[0] < '0' || Rest[0] > '9') return true;
  int64_t at = 0;
  if (!Seconds(at)) return false;
  if (Take("+")) {
    int64_t took = 0;
    if (!Milliseconds(took)) return false;
    TookUs = took;
  }
  if (!Take(" ")) return false;
  HasTime = true;
  AtMs = at;
  return true;
}

TracedExchange TracedExchange::Of(const ExchangeLine& L) {
  TracedExchange e;
  e.HasTime = L.AtMs.has_value();
  e.AtMs = L.AtMs.value_or(0);
  if (e.HasTime) e.TookUs = L.TookUs;
  e.Ch = L.Ch;
  e.Ch2 = L.Ch2;
  e.Read = L.Sent.empty();
  e.Handed = e.Read && L.Handed.has_value();
  e.Bytes = e.Read ? L.Handed.value_or(std::vector<uint8_t>{}) : L.Sent;
  e.Wait = L.Wait;
  e.ReplyMax = L.ReplyMax;
  // A raised exchange has no rc on its line, so its result reads back as 0.
  e.Result = L.Raised ? 0 : L.Result;
  e.Raised = L.Raised;
  return e;
}

bool ReadTraceLine(std::string_view Line, TracedExchange& Out) {
  TracedExchange e;
  LineReader r(Line);
  if (!r.Time(e.HasTime, e.AtMs, e.TookUs)) return false;
  if (!r.Take("ch") || !r.Small(e.Ch, 255, 2) || !r.Take(" ")) return false;
  auto waitAndMax = [&] {
    return r.Take("wait=") && r.Small(e.Wait, 255) && r.Take(" max=") && r.Small(e.ReplyMax, 255);
  };
  if (r.Take("> ")) {
    r.Bytes(e.Bytes);
    if (e.Bytes.empty()) return false;
    // Peek first, because the next space may just as well begin " ch2=", " rc=" or " raised".
    if (r.Peek(" wait=") && !(r.Take(" ") && waitAndMax())) return false;
  } else if (r.Take("< ")) {
    e.Read = true;
    if (!waitAndMax() || !r.Take(": ")) return false;
    if (!r.Take("--")) {
      e.Handed = true;
      r.Bytes(e.Bytes);
    }
  } else {
    return false;
  }
  e.Ch2 = e.Ch;
  if (r.Take(" ch2=") && !r.Small(e.Ch2, 255, 2)) return false;
  if (r.Take(" rc=")) {
    long long rc;
    if (!r.Signed(rc) || rc > 0x7FFFFFFF || rc < -0x7FFFFFFF) return false;
    e.Result = static_cast<int32_t>(rc);
  } else if (r.Take(" raised")) {
    e.Raised = true;
  }
  // What an exchange raised may say anything.
  if (!e.Raised && !r.AtEnd()) return false;
  Out = e;
  return true;
}

bool ReadLineState(std::string_view Line, LineState& Out) {
  LineState s;
  LineReader r(Line);
  bool hasTime = false;
  int64_t at = 0;
  if (!r.Time(hasTime, at)) return false;
  if (hasTime) s.AtMs = at;
  if (!r.Take("ch") || !r.Small(s.Ch, 255, 2) || !r.Take(" ")) return false;
  if (r.Take("link "))
    s.What = LineState::Kind::Link;
  else if (r.Take("error "))
    s.What = LineState::Kind::ErrorCode;
  else
    return false;
  long long v;
  if (!r.Signed(v) || v > 0x7FFFFFFF || v < -0x7FFFFFFF || !r.AtEnd()) return false;
  s.Value = static_cast<int32_t>(v);
  Out = s;
  return true;
}

} // namespace portkit
