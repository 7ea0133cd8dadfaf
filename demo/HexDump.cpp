/*
 * Reads trace lines back into exchanges and writes an exchange as a text2pcap packet.
 * ReadTraceLine walks a cursor along the line from left to right, each step consuming what it
 * recognises, and fills the caller's exchange once the whole line has been accepted. HexPacket
 * puts a four-byte header before the exchange's bytes and dates the packet with IsoTime.
 */
#include "demo/HexDump.h"

#include <cstdio>

namespace demo {
namespace {

// A cursor over one line.
class Reader {
public:
  explicit Reader(std::string_view L) : Rest(L) {}

  bool AtEnd() const { return Rest.empty(); }
  // Moves the cursor on a match alone, so a caller can try one form after another from the same
  // place. A text longer than the rest simply does not match.
  bool Take(std::string_view Text) {
    if (Rest.substr(0, Text.size()) != Text) return false;
    Rest.remove_prefix(Text.size());
    return true;
  }
  bool Peek(std::string_view Text) const { return Rest.substr(0, Text.size()) == Text; }
  bool Number(long long& Out, std::size_t MinDigits = 1) {
    // Eighteen digits always fit a long long, so the sum cannot overflow. Further digits stay in
    // the line and fail whatever the caller expects next.
    std::size_t n = 0;
    long long v = 0;
    while (n < Rest.size() && n < 18 && Rest[n] >= '0' && Rest[n] <= '9') v = v * 10 + (Rest[n++] - '0');
    if (n < MinDigits) return false;
    Rest.remove_prefix(n);
    Out = v;
    return true;
  }
  template <class T> bool Small(T& Out, long long Max, std::size_t MinDigits = 1) {
    long long v;
    if (!Number(v, MinDigits) || v > Max) return false;
    Out = static_cast<T>(v);
    return true;
  }
  // Hex pairs separated by single spaces; as many as there are.
  void Bytes(std::vector<uint8_t>& Out) {
    while (Pair()) {
      Out.push_back(static_cast<uint8_t>(Digit(Rest[0]) << 4 | Digit(Rest[1])));
      Rest.remove_prefix(2);
      // Looks beyond the space before consuming it. In "10 rc=2" the space stays, because the
      // caller looks for " rc=" with its leading space.
      if (!(Rest.size() >= 3 && Rest[0] == ' ' && IsHexPair(Rest.substr(1)))) break;
      Rest.remove_prefix(1);
    }
  }
  void SkipSpaces() {
    while (!Rest.empty() && Rest[0] == ' ') Rest.remove_prefix(1);
  }

private:
  static int Digit(char C) { return C <= '9' ? C - '0' : C - 'A' + 10; }
  static bool IsHex(char C) { return (C >= '0' && C <= '9') || (C >= 'A' && C <= 'F'); }
  // Two hex digits that make a whole word.
  static bool IsHexPair(std::string_view S) {
    // Capitals alone count as hex, so the lower-case words that may follow the bytes, such as
    // "ch2=", cannot be taken for data. A longer run such as "3614" is no pair either.
    return S.size() >= 2 && IsHex(S[0]) && IsHex(S[1]) && (S.size() == 2 || S[2] == ' ');
  }
  bool Pair() const { return IsHexPair(Rest); }

  std::string_view Rest;
};

} // namespace

bool ReadTraceLine(std::string_view Line, TracedExchange& Out) {
  TracedExchange e;
  Reader r(Line);
  r.SkipSpaces();
  if (!r.Peek("ch")) {
    long long seconds, ms;
    // Three digits are required, so "0.5" is refused instead of being read as 5 ms. "0.915" gives
    // 0 * 1000 + 915 = 915.
    if (!r.Number(seconds) || !r.Take(".") || !r.Number(ms, 3) || ms > 999 || !r.Take(" ")) return false;
    e.HasTime = true;
    e.AtMs = seconds * 1000 + ms;
  }
  if (!r.Take("ch") || !r.Small(e.Ch, 255, 2) || !r.Take(" ")) return false;
  auto waitAndMax = [&] {
    return r.Take("wait=") && r.Small(e.Wait, 255) && r.Take(" max=") && r.Small(e.ReplyMax, 255);
  };
  if (r.Take("> ")) {
    r.Bytes(e.Bytes);
    if (e.Bytes.empty()) return false;
    if (r.Peek(" wait=") && !(r.Take(" ") && waitAndMax())) return false;
  } else if (r.Take("< ")) {
    e.Read = true;
    if (!waitAndMax() || !r.Take(": ")) return false;
    if (!r.Take("--")) {
      // Set before the bytes are read: an empty reply that reached the handler stays distinct from
      // "--", though both leave Bytes empty.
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
    const bool negative = r.Take("-");
    if (!r.Number(rc) || rc > 0x7FFFFFFF) return false;
    e.Result = static_cast<int32_t>(negative ? -rc : rc);
  } else if (r.Take(" raised")) {
    e.Raised = true;
  }
  // What an exchange raised may say anything.
  if (!e.Raised && !r.AtEnd()) return false;
  Out = e;
  return true;
}

std::string IsoTime(std::chrono::system_clock::time_point At) {
  using namespace std::chrono;
  // Rounding down, not towards zero, keeps the time within the day non-negative even before 1970.
  const auto ms = floor<milliseconds>(At);
  const auto day = floor<days>(ms);
  const year_month_day date{day};
  const hh_mm_ss<milliseconds> time{ms - day};
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return buf;
}

std::string HexPacket(const TracedExchange& E, std::chrono::system_clock::time_point At) {
  // Results outside 0..FE are written as FE, which keeps FF for a raised exchange. A read on
  // channel 3 with no reply and rc=2 starts 03 3C 02 00; with rc=-1 its third byte would be FE.
  std::vector<uint8_t> bytes{E.Ch, static_cast<uint8_t>(E.Read ? '<' : '>'),
                             static_cast<uint8_t>(E.Raised                          ? 0xFF
                                                  : E.Result < 0 || E.Result > 0xFE ? 0xFE
                                                                                    : E.Result),
                             static_cast<uint8_t>(E.Handed ? 1 : 0)};
  bytes.insert(bytes.end(), E.Bytes.begin(), E.Bytes.end());
  std::string s = std::string(E.Read ? "I " : "O ") + IsoTime(At) + "\n";
  char buf[8];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Offsets restart at 000000 in each packet, which is how text2pcap tells packets apart. Twenty
    // bytes make two lines, 000000 and 000010.
    if (i % 16 == 0) {
      if (i) s += "\n";
      std::snprintf(buf, sizeof buf, "%06x", static_cast<unsigned>(i));
      s += buf;
    }
    std::snprintf(buf, sizeof buf, " %02X", bytes[i]);
    s += buf;
  }
  return s + "\n";
}

} // namespace demo
