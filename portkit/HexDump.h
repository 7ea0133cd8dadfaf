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
#include <string>
#include <string_view>

#include "portkit/TraceReader.h"

namespace portkit {

// "2025-01-30T14:02:11.915Z".
std::string IsoTime(std::chrono::system_clock::time_point At);
// Reads that back, with or without the milliseconds ("2025-01-30T14:02:11Z"); false for anything
// else.
bool ReadIsoTime(std::string_view Text, std::chrono::system_clock::time_point& At);

// The comment lines that open a dump, after the trace's own header (Header, without a line end);
// lines ended.
std::string HexDumpHead(const std::string& Header);
// The comment line (ended) that says how a dump becomes a capture.
std::string HexDumpHint();

// The packet of one exchange, lines ended; At is the time the exchange began.
std::string HexPacket(const TracedExchange& E, std::chrono::system_clock::time_point At);

} // namespace portkit
