/*
 * Turns exchanges into text2pcap packets, and time points into ISO text and back. HexPacket gets
 * the packet's bytes from PacketBytes, without a reply time, and lays them out under a direction
 * letter and the time from IsoTime. ReadIsoTime accepts only a fixed layout and leaves At alone
 * unless the whole text is valid.
 */
#include "portkit/HexDump.h"

#include <cstdio>

namespace portkit {

std::string IsoTime(std::chrono::system_clock::time_point At) {
  using namespace std::chrono;
  // floor rounds towards the past, so a time before 1970 still gets the right day and a time of
  // day that isn't negative.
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

bool ReadIsoTime(std::string_view Text, std::chrono::system_clock::time_point& At) {
  using namespace std::chrono;
  // The digits of each field at its place: "YYYY-MM-DDTHH:MM:SS" then ".mmm" or not, then "Z".
  auto field = [&](std::size_t From, std::size_t Count, int& Out) {
    Out = 0;
    for (std::size_t i = From; i < From + Count; ++i) {
      if (i >= Text.size() || Text[i] < '0' || Text[i] > '9') return false;
      Out = Out * 10 + (Text[i] - '0');
    }
    return true;
  };
  int y, mo, d, h, mi, s, ms = 0;
  // Checked first because the fixed places below index Text directly: 20 characters without
  // milliseconds, 24 with them.
  if (Text.size() != 20 && Text.size() != 24) return false;
  if (!field(0, 4, y) || Text[4] != '-' || !field(5, 2, mo) || Text[7] != '-' || !field(8, 2, d) || Text[10] != 'T' ||
      !field(11, 2, h) || Text[13] != ':' || !field(14, 2, mi) || Text[16] != ':' || !field(17, 2, s))
    return false;
  if (Text.size() == 24 && (Text[19] != '.' || !field(20, 3, ms))) return false;
  // A time the trace can have written: the clock's count (nanoseconds in 64 bits, from 1970) holds
  // years up to 2262 only.
  if (Text.back() != 'Z' || h > 23 || mi > 59 || s > 59 || y < 1970 || y > 2200) return false;
  const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // The checks so far let month 13 or 30 February through; ok() refuses them.
  if (!date.ok()) return false;
  At = sys_days{date} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
  return true;
}

std::string HexDumpHint() {
  return "# text2pcap -D -t ISO -l 147 THIS-FILE OUT.pcapng; each packet: channel, 3E sent or 3C read, "
         "result (FF raised), 01 when a reply was handed over, then the bytes\n";
}

std::string HexDumpHead(const std::string& Header) { return Header + "\n" + HexDumpHint(); }

std::vector<uint8_t> PacketBytes(const TracedExchange& E, std::optional<uint32_t> Microseconds) {
  const uint8_t flags = static_cast<uint8_t>((E.Handed ? kPacketHandled : 0) | (Microseconds ? kPacketReplyTime : 0));
  // FF is kept for a raised exchange, so a result of 255, 300 or -1 is written as FE. A send of 10
  // on channel 3 with result 0 and no reply time gives 03 3E 00 00 10.
  std::vector<uint8_t> bytes{E.Ch, static_cast<uint8_t>(E.Read ? '<' : '>'),
                             static_cast<uint8_t>(E.Raised                          ? 0xFF
                                                  : E.Result < 0 || E.Result > 0xFE ? 0xFE
                                                                                    : E.Result),
                             flags};
  // Most significant byte first: 1000 becomes 00 00 03 E8. The flag set above tells a reader that
  // the exchange's bytes start four places later.
  if (Microseconds)
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(*Microseconds >> shift));
  bytes.insert(bytes.end(), E.Bytes.begin(), E.Bytes.end());
  return bytes;
}

std::string HexPacket(const TracedExchange& E, std::chrono::system_clock::time_point At) {
  const std::vector<uint8_t> bytes = PacketBytes(E);
  std::string s = std::string(E.Read ? "I " : "O ") + IsoTime(At) + "\n";
  char buf[8];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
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

} // namespace portkit
