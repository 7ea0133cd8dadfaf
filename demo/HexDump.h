// The exchanges of a trace as a hex dump that text2pcap turns into a capture file, so a session
// opens in Wireshark:
//
//   text2pcap -D -t ISO -l 147 wire.hex wire.pcapng
//
// One packet per exchange: "O" (the host sent) or "I" (a read), the time stamp in ISO 8601 (UTC,
// milliseconds), then the bytes on offset lines of 16. Each packet starts with four bytes of
// its own: the channel, 3E (">", a send) or 3C ("<", a read), the result (0 done, the dispatcher's
// code otherwise, FF when the exchange raised) and 01 when a read's reply reached the driver's
// reply handler (00 for "--"); the bytes sent or the reply follow.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace demo {

// One exchange, read back from its line in the trace format of portkit/ExchangeTrace.h.
struct TracedExchange {
  bool HasTime = false;
  int64_t AtMs = 0;
  uint8_t Ch = 0;
  uint8_t Ch2 = 0;
  bool Read = false;          // "<": a read; ">": the host sent Bytes
  std::vector<uint8_t> Bytes; // sent, or the reply the handler was given
  bool Handed = false;        // a read: its reply reached the handler ("--" otherwise)
  uint8_t Wait = 0;
  uint8_t ReplyMax = 0;
  int32_t Result = 0;
  bool Raised = false;
};

// False for a line that does not keep to the format.
bool ReadTraceLine(std::string_view Line, TracedExchange& Out);

// "2025-01-30T14:02:11.915Z".
std::string IsoTime(std::chrono::system_clock::time_point At);

// The packet of one exchange, lines ended; At is the time the exchange began.
std::string HexPacket(const TracedExchange& E, std::chrono::system_clock::time_point At);

} // namespace demo
