/*
 * Builds each block as a string of its own: the fixed fields, then the options, and Block puts the
 * type and the two lengths around the finished body. Padding goes by the size of the string so
 * far, which works because the fixed fields ahead of it come to a multiple of 4 bytes.
 */
#include "pcap/Pcapng.h"

namespace pcap {
namespace {

constexpr uint32_t kSectionHeaderBlock = 0x0A0D0D0A;
constexpr uint32_t kInterfaceBlock = 1;
constexpr uint32_t kEnhancedPacketBlock = 6;
constexpr uint32_t kByteOrderMagic = 0x1A2B3C4D;

constexpr uint16_t kEndOfOptions = 0;
constexpr uint16_t kComment = 1;
constexpr uint16_t kShbUserApplication = 4;
constexpr uint16_t kIfName = 2;
constexpr uint16_t kIfTimeResolution = 9;
constexpr uint16_t kEpbFlags = 2;
constexpr uint8_t kMicroseconds = 6; // 10^-6 s
constexpr std::size_t kLongestOption = 0xFFFF;

void Put16(std::string& Out, uint16_t V) {
  Out += static_cast<char>(V & 0xFF);
  Out += static_cast<char>(V >> 8);
}

void Put32(std::string& Out, uint32_t V) {
  Put16(Out, static_cast<uint16_t>(V & 0xFFFF));
  Put16(Out, static_cast<uint16_t>(V >> 16));
}

void Pad(std::string& Out) {
  while (Out.size() % 4) Out += '\0';
}

// The length field counts the value without its padding: the one-byte time resolution gives a
// length of 1 and takes 4 + 1 + 3 = 8 bytes.
void Option(std::string& Out, uint16_t Code, std::string_view Value) {
  Put16(Out, Code);
  Put16(Out, static_cast<uint16_t>(Value.size()));
  Out += Value;
  Pad(Out);
}

std::string_view Cut(std::string_view Text) {
  if (Text.size() <= kLongestOption) return Text;
  // Text[n] is the first byte dropped. With a two-byte character at 65534 and 65535, n steps back
  // to 65534 and the character goes whole.
  std::size_t n = kLongestOption;
  while (n > 0 && (static_cast<unsigned char>(Text[n]) & 0xC0) == 0x80) --n; // not inside a character
  return Text.substr(0, n);
}

void EndOptions(std::string& Out) {
  Put16(Out, kEndOfOptions);
  Put16(Out, 0);
}

// Type, total length, Body (a multiple of 4 bytes), total length.
std::string Block(uint32_t Type, const std::string& Body) {
  std::string out;
  // 12 is the type and both lengths: the interface named "vesk" has a body of 8 + 8 + 8 + 4 = 28
  // bytes and a length of 40.
  const auto length = static_cast<uint32_t>(Body.size() + 12);
  Put32(out, Type);
  Put32(out, length);
  out += Body;
  Put32(out, length);
  return out;
}

} // namespace

std::string SectionHeader(const std::vector<std::string>& Comments, std::string_view Application) {
  std::string body;
  Put32(body, kByteOrderMagic);
  Put16(body, 1); // version 1.0
  Put16(body, 0);
  Put32(body, 0xFFFFFFFF); // section length: not given
  Put32(body, 0xFFFFFFFF);
  for (const std::string& c : Comments) Option(body, kComment, Cut(c));
  Option(body, kShbUserApplication, Cut(Application));
  EndOptions(body);
  return Block(kSectionHeaderBlock, body);
}

std::string InterfaceDescription(uint16_t LinkType, std::string_view Name) {
  std::string body;
  Put16(body, LinkType);
  Put16(body, 0);
  Put32(body, 0); // no snapshot length
  Option(body, kIfName, Cut(Name));
  Option(body, kIfTimeResolution, std::string_view(reinterpret_cast<const char*>(&kMicroseconds), 1));
  EndOptions(body);
  return Block(kInterfaceBlock, body);
}

std::string EnhancedPacket(const Packet& P) {
  std::string body;
  const auto at = static_cast<uint64_t>(P.AtMicroseconds);
  Put32(body, 0); // interface 0
  // The upper half of the time goes first, though each half is little-endian.
  Put32(body, static_cast<uint32_t>(at >> 32));
  Put32(body, static_cast<uint32_t>(at & 0xFFFFFFFF));
  // Captured and original length, equal as no data is cut; the padding is in neither.
  Put32(body, static_cast<uint32_t>(P.Data.size()));
  Put32(body, static_cast<uint32_t>(P.Data.size()));
  body.append(reinterpret_cast<const char*>(P.Data.data()), P.Data.size());
  Pad(body);
  for (const std::string& c : P.Comments) Option(body, kComment, Cut(c));
  if (P.Way != Direction::Unknown) {
    std::string flags;
    Put32(flags, P.Way == Direction::Inbound ? 1 : 2); // bits 0-1: the direction
    Option(body, kEpbFlags, flags);
  }
  // The end marker closes a list of options; a packet with none has no list to close.
  if (!P.Comments.empty() || P.Way != Direction::Unknown) EndOptions(body);
  return Block(kEnhancedPacketBlock, body);
}

} // namespace pcap
