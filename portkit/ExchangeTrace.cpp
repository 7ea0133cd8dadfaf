#include "portkit/ExchangeTrace.h"

#include <algorithm>
#include <cstdio>

namespace portkit {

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

void ExchangeLine::NoteHanded(const uint8_t* Bytes, std::size_t Length) {
  const std::size_t n = Bytes != nullptr ? std::min<std::size_t>(Length, ReplyMax) : 0;
  Handed = n != 0 ? std::vector<uint8_t>(Bytes, Bytes + n) : std::vector<uint8_t>{};
}

std::string Hex(const uint8_t* Bytes, std::size_t Count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(Count * 3);
  for (std::size_t i = 0; i < Count; ++i) {
    if (i != 0) s += ' ';
    s += kDigits[Bytes[i] >> 4];
    s += kDigits[Bytes[i] & 0x0F];
  }
  return s;
}

std::string Hex(const std::vector<uint8_t>& Bytes) { return Hex(Bytes.data(), Bytes.size()); }

std::string ChannelNumber(uint8_t Ch) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02u", static_cast<unsigned>(Ch));
  return buf;
}

std::string TimeStamp(int64_t AtMs) {
  std::string s;
  AppendTime(s, AtMs);
  return s;
}

std::string Milliseconds(int64_t Us) {
  char buf[32];
  const long long us = Us > 0 ? static_cast<long long>(Us) : 0;
  std::snprintf(buf, sizeof buf, "%lld.%03lld", us / 1000, us % 1000);
  return buf;
}

void AppendTime(std::string& To, int64_t AtMs, const std::optional<int64_t>& TookUs) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%9lld.%03lld", static_cast<long long>(AtMs / 1000),
                        static_cast<long long>(AtMs % 1000));
  if (TookUs) {
    const long long us = *TookUs > 0 ? static_cast<long long>(*TookUs) : 0;
    n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), "+%lld.%03lld", us / 1000, us % 1000);
  }
  To.append(buf, static_cast<std::size_t>(n));
}

namespace {

std::string WaitAndMax(const ExchangeLine& L) {
  return "wait=" + std::to_string(L.Wait) + " max=" + std::to_string(L.ReplyMax);
}

} // namespace

std::string Format(const ExchangeLine& L) {
  std::string s;
  if (L.AtMs) {
    AppendTime(s, *L.AtMs, L.TookUs);
    s += ' ';
  }
  // Appended piece by piece: gcc 12 at -O3 takes "text" + string for an overlapping copy.
  s += "ch";
  s += ChannelNumber(L.Ch);
  s += ' ';
  if (!L.Sent.empty()) {
    s += "> ";
    s += Hex(L.Sent);
    if (L.Wait != 0 || L.ReplyMax != 0) {
      s += ' ';
      s += WaitAndMax(L);
    }
  } else {
    s += "< " + WaitAndMax(L) + ": " + (L.Handed ? Hex(*L.Handed) : std::string("--"));
  }
  if (L.Ch2 != L.Ch) s += " ch2=" + ChannelNumber(L.Ch2);
  if (L.Raised)
    s += L.What ? " raised: " + *L.What : std::string(" raised");
  else if (L.Result != 0)
    s += " rc=" + std::to_string(L.Result);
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
