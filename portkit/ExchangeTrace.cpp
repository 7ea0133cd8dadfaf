/*
 * Turns channel exchanges and line states into one-line trace text. Of copies the request's fields
 * and NoteHanded adds the reply bytes; Format then puts the time, when there is one, before
 * FormatBody's text. AppendLine instead takes a finished body and adds both the time and the
 * newline. The append helpers write to the end of the caller's string and leave what it already
 * holds.
 */
#include "portkit/ExchangeTrace.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace portkit {

// A null Send leaves Sent empty, which FormatBody prints as a reply.
ExchangeLine ExchangeLine::Of(uint8_t Ch, uint8_t Ch2, const uint8_t* Send, uint8_t SendLen, uint8_t Wait,
                              uint8_t ReplyMax) {
  ExchangeLine line;
  line.Ch = Ch;
  line.Ch2 = Ch2;
  if (Send != nullptr) line.Sent.assign(Send, Send + SendLen);
  line.Wait = Wait;
  line.ReplyMax = ReplyMax;
  return line;
}

// Keeps at most ReplyMax bytes, so ReplyMax must be set first: 6 bytes with a ReplyMax of 4 store
// 4. Null or empty input stores an empty vector, which FormatBody prints as nothing, unlike an
// unset Handed, printed as "--".
void ExchangeLine::NoteHanded(const uint8_t* Bytes, std::size_t Length) {
  const std::size_t n = Bytes != nullptr ? std::min<std::size_t>(Length, ReplyMax) : 0;
  Handed = n != 0 ? std::vector<uint8_t>(Bytes, Bytes + n) : std::vector<uint8_t>{};
}

namespace {

void AppendHex(std::string& To, const uint8_t* Bytes, std::size_t Count) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < Count; ++i) {
    if (i != 0) To += ' ';
    To += kDigits[Bytes[i] >> 4];
    To += kDigits[Bytes[i] & 0x0F];
  }
}

void AppendNumber(std::string& To, long long Value) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, Value);
  To.append(buf, r.ptr);
}

} // namespace

std::string Hex(const uint8_t* Bytes, std::size_t Count) {
  std::string s;
  s.reserve(Count * 3);
  AppendHex(s, Bytes, Count);
  return s;
}

std::string Hex(const std::vector<uint8_t>& Bytes) { return Hex(Bytes.data(), Bytes.size()); }

// At least two digits: 7 gives "07", 123 gives "123".
std::string ChannelNumber(uint8_t Ch) {
  char buf[4];
  std::size_t n = 0;
  if (Ch >= 100) buf[n++] = static_cast<char>('0' + Ch / 100);
  buf[n++] = static_cast<char>('0' + Ch / 10 % 10);
  buf[n++] = static_cast<char>('0' + Ch % 10);
  return std::string(buf, n);
}

namespace {

// Whole digits of a count, right-aligned in Width columns (more when it needs them), then "."
// and three decimals. Written by hand: a trace line's time is on every line, and the library's
// formatted printing costs more than the rest of the line.
std::size_t PutThousandths(char* Out, long long Count, std::size_t Width) {
  // Digits are produced lowest first and copied out in reverse; the do-while gives zero its one
  // digit. Count must not be negative, so callers clamp it. With Width 9, 12345 becomes seven
  // spaces and "12.345".
  char digits[24];
  std::size_t n = 0;
  long long whole = Count / 1000;
  do {
    digits[n++] = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  std::size_t at = 0;
  for (; at + n < Width; ++at) Out[at] = ' ';
  while (n != 0) Out[at++] = digits[--n];
  const long long part = Count % 1000;
  Out[at++] = '.';
  Out[at++] = static_cast<char>('0' + part / 100);
  Out[at++] = static_cast<char>('0' + part / 10 % 10);
  Out[at++] = static_cast<char>('0' + part % 10);
  return at;
}

} // namespace

std::string TimeStamp(int64_t AtMs) {
  std::string s;
  AppendTime(s, AtMs);
  return s;
}

std::string Thousandths(int64_t Count) {
  char buf[32];
  return std::string(buf, PutThousandths(buf, Count > 0 ? static_cast<long long>(Count) : 0, 0));
}

// Milliseconds print as seconds and microseconds as milliseconds: 12345 and 1500 give
// "12.345+1.500" after the padding. Negative values print as zero.
void AppendTime(std::string& To, int64_t AtMs, const std::optional<int64_t>& TookUs) {
  char buf[64];
  std::size_t n = PutThousandths(buf, AtMs > 0 ? static_cast<long long>(AtMs) : 0, 9);
  if (TookUs) {
    buf[n++] = '+';
    n += PutThousandths(buf + n, *TookUs > 0 ? static_cast<long long>(*TookUs) : 0, 0);
  }
  To.append(buf, n);
}

void AppendLine(std::string& To, int64_t AtMs, const std::optional<int64_t>& TookUs, std::string_view Body) {
  AppendTime(To, AtMs, TookUs);
  To += ' ';
  To += Body;
  To += '\n';
}

namespace {

void AppendWaitAndMax(std::string& To, const ExchangeLine& L) {
  To += "wait=";
  AppendNumber(To, L.Wait);
  To += " max=";
  AppendNumber(To, L.ReplyMax);
}

} // namespace

std::string Format(const ExchangeLine& L) {
  // Without AtMs, TookUs is dropped too.
  if (!L.AtMs) return FormatBody(L);
  std::string s;
  AppendTime(s, *L.AtMs, L.TookUs);
  s += ' ';
  s += FormatBody(L);
  return s;
}

// Sent decides the form: with bytes in it the line is a request and Handed is not printed. Channel
// 3 sending 01 0A with Wait 5 and ReplyMax 4 gives "ch03 > 01 0A wait=5 max=4".
std::string FormatBody(const ExchangeLine& L) {
  const std::size_t bytes = L.Sent.empty() ? (L.Handed ? L.Handed->size() : 0) : L.Sent.size();
  std::string s;
  s.reserve(48 + bytes * 3 + (L.What ? L.What->size() : 0));
  // Appended piece by piece: gcc 12 at -O3 takes "text" + string for an overlapping copy.
  s += "ch";
  s += ChannelNumber(L.Ch);
  s += ' ';
  if (!L.Sent.empty()) {
    s += "> ";
    AppendHex(s, L.Sent.data(), L.Sent.size());
    if (L.Wait != 0 || L.ReplyMax != 0) {
      s += ' ';
      AppendWaitAndMax(s, L);
    }
  } else {
    s += "< ";
    AppendWaitAndMax(s, L);
    s += ": ";
    if (L.Handed)
      AppendHex(s, L.Handed->data(), L.Handed->size());
    else
      s += "--";
  }
  // The second channel shows only when it differs from the first.
  if (L.Ch2 != L.Ch) {
    s += " ch2=";
    s += ChannelNumber(L.Ch2);
  }
  // Raised takes precedence, so a nonzero Result is not printed beside it; a zero Result leaves no
  // mark.
  if (L.Raised) {
    s += " raised";
    if (L.What) {
      s += ": ";
      s += *L.What;
    }
  } else if (L.Result != 0) {
    s += " rc=";
    AppendNumber(s, L.Result);
  }
  return s;
}

std::string Format(const LineState& L) {
  std::string s;
  if (L.AtMs) s = TimeStamp(*L.AtMs) + " ";
  s += "ch";
  s += ChannelNumber(L.Ch);
  s += L.What == LineState::Kind::Link ? " link " : " error ";
  s += std::to_string(L.Value);
  return s;
}

} // namespace portkit
