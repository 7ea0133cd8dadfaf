// The blocks of a pcapng capture file, as Wireshark reads them: the section header, one interface
// description, and an enhanced packet block per packet, with its comments and its direction.
// Everything is written little-endian (the byte-order magic says so), on every build.
//
//   std::string out = pcap::SectionHeader({"the trace's header"}, "vesk-pcap 2.50.0");
//   out += pcap::InterfaceDescription(pcap::kLinkTypeUser0, "vesk");
//   out += pcap::EnhancedPacket(packet);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pcap {

inline constexpr uint16_t kLinkTypeUser0 = 147;

enum class Direction : uint8_t { Unknown, Inbound, Outbound };

struct Packet {
  int64_t AtMicroseconds = 0; // since 1970-01-01 UTC; the interface's time stamps count microseconds
  std::vector<uint8_t> Data;
  Direction Way = Direction::Unknown;
  std::vector<std::string> Comments; // UTF-8
};

// The section header (the file's start), with the capture's comments and the writing program.
std::string SectionHeader(const std::vector<std::string>& Comments, std::string_view Application);
// The one interface every packet is on: its link type and name, time stamps in microseconds.
std::string InterfaceDescription(uint16_t LinkType, std::string_view Name);
// A packet on interface 0. A comment longer than an option holds (65535 bytes) is cut at a
// character's start.
std::string EnhancedPacket(const Packet& P);

} // namespace pcap
