// The pcapng blocks byte for byte where a reader depends on them (lengths at both ends, padding,
// options), and the packet layout with the exchange's duration.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pcap/Pcapng.h"
#include "portkit/HexDump.h"

namespace {

uint32_t U32(const std::string& S, std::size_t At) {
  return static_cast<uint32_t>(static_cast<unsigned char>(S[At])) |
         static_cast<uint32_t>(static_cast<unsigned char>(S[At + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(S[At + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(S[At + 3])) << 24;
}
uint16_t U16(const std::string& S, std::size_t At) {
  return static_cast<uint16_t>(static_cast<unsigned char>(S[At]) | static_cast<unsigned char>(S[At + 1]) << 8);
}

struct Option {
  uint16_t Code;
  std::string Value;
};

// A block's options from Offset on, checked as a reader walks them: each padded to 4 bytes, the
// last the end of options, ending where the block's trailing length starts.
std::vector<Option> Options(const std::string& Block, std::size_t Offset) {
  std::vector<Option> out;
  const std::size_t end = Block.size() - 4;
  while (Offset < end) {
    const uint16_t code = U16(Block, Offset), length = U16(Block, Offset + 2);
    if (code == 0) {
      EXPECT_EQ(length, 0);
      EXPECT_EQ(Offset + 4, end) << "the end of options is the last";
      return out;
    }
    out.push_back({code, Block.substr(Offset + 4, length)});
    Offset += 4 + (length + 3u) / 4 * 4;
  }
  ADD_FAILURE() << "no end of options";
  return out;
}

void ExpectFramed(const std::string& Block, uint32_t Type) {
  ASSERT_GE(Block.size(), 12u);
  EXPECT_EQ(Block.size() % 4, 0u);
  EXPECT_EQ(U32(Block, 0), Type);
  EXPECT_EQ(U32(Block, 4), Block.size());
  EXPECT_EQ(U32(Block, Block.size() - 4), Block.size());
}

TEST(Pcapng, AnEnhancedPacketByteForByte) {
  pcap::Packet p;
  p.AtMicroseconds = 0x0005F1E2D3C4B5A6; // the high and low words in that order
  p.Data = {0x03, 0x3C, 0x00, 0x81, 0x00};
  p.Way = pcap::Direction::Inbound;
  p.Comments = {"ab"};
  const std::string expected("\x06\x00\x00\x00"
                             "\x3C\x00\x00\x00"
                             "\x00\x00\x00\x00"
                             "\xE2\xF1\x05\x00"
                             "\xA6\xB5\xC4\xD3"
                             "\x05\x00\x00\x00"
                             "\x05\x00\x00\x00"
                             "\x03\x3C\x00\x81\x00\x00\x00\x00" // padded to 8
                             "\x01\x00\x02\x00"
                             "ab\x00\x00" // the comment, padded
                             "\x02\x00\x04\x00"
                             "\x01\x00\x00\x00" // flags: inbound
                             "\x00\x00\x00\x00"
                             "\x3C\x00\x00\x00",
                             60);
  EXPECT_EQ(pcap::EnhancedPacket(p), expected);

  p.Comments.clear();
  p.Way = pcap::Direction::Outbound;
  p.Data = {1, 2, 3, 4};
  const std::string out = pcap::EnhancedPacket(p);
  ExpectFramed(out, 6);
  const std::vector<Option> options = Options(out, 28 + 4);
  ASSERT_EQ(options.size(), 1u);
  EXPECT_EQ(U32(options[0].Value, 0), 2u) << "outbound";
}

TEST(Pcapng, TheSectionAndTheInterface) {
  const std::string shb = pcap::SectionHeader({"first", "второй"}, "vesk-pcap 9");
  ExpectFramed(shb, 0x0A0D0D0A);
  EXPECT_EQ(U32(shb, 8), 0x1A2B3C4Du);
  EXPECT_EQ(U16(shb, 12), 1);
  EXPECT_EQ(U16(shb, 14), 0);
  EXPECT_EQ(shb.substr(16, 8), std::string(8, '\xFF')) << "no section length";
  const std::vector<Option> s = Options(shb, 24);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].Code, 1);
  EXPECT_EQ(s[1].Value, "второй");
  EXPECT_EQ(s[2].Code, 4);
  EXPECT_EQ(s[2].Value, "vesk-pcap 9");

  const std::string idb = pcap::InterfaceDescription(pcap::kLinkTypeUser0, "vesk");
  ExpectFramed(idb, 1);
  EXPECT_EQ(U16(idb, 8), 147);
  const std::vector<Option> i = Options(idb, 16);
  ASSERT_EQ(i.size(), 2u);
  EXPECT_EQ(i[0].Value, "vesk");
  EXPECT_EQ(i[1].Code, 9);
  EXPECT_EQ(i[1].Value, std::string(1, '\x06')) << "microseconds";
}

// An option holds 65535 bytes: a longer comment is cut, never inside a character.
TEST(Pcapng, ALongCommentIsCutAtACharacter) {
  pcap::Packet p;
  p.Data = {0};
  std::string comment;
  while (comment.size() < 70000) comment += "я";
  p.Comments = {comment};
  const std::string out = pcap::EnhancedPacket(p);
  ExpectFramed(out, 6);
  const std::vector<Option> options = Options(out, 28 + 4);
  ASSERT_EQ(options.size(), 1u);
  EXPECT_EQ(options[0].Value.size(), 65534u);
  EXPECT_EQ(options[0].Value, comment.substr(0, 65534));
}

// The duration follows the four header bytes, most significant byte first, flagged in the
// fourth; the flag and the handler's bit are independent, and the hex dump never has it.
TEST(PacketLayout, TheDurationFollowsTheHeader) {
  portkit::TracedExchange read;
  ASSERT_TRUE(portkit::ReadTraceLine("ch03 < wait=50 max=255: 01 0C rc=3", read));
  EXPECT_EQ(portkit::PacketBytes(read, 0x01020304u),
            (std::vector<uint8_t>{0x03, 0x3C, 0x03, 0x81, 0x01, 0x02, 0x03, 0x04, 0x01, 0x0C}));
  EXPECT_EQ(portkit::PacketBytes(read), (std::vector<uint8_t>{0x03, 0x3C, 0x03, 0x01, 0x01, 0x0C}));
  portkit::TracedExchange lost;
  ASSERT_TRUE(portkit::ReadTraceLine("ch03 < wait=50 max=255: -- rc=2", lost));
  EXPECT_EQ(portkit::PacketBytes(lost, 0u), (std::vector<uint8_t>{0x03, 0x3C, 0x02, 0x80, 0, 0, 0, 0}));
  EXPECT_EQ(portkit::HexPacket(lost, {}), "I 1970-01-01T00:00:00.000Z\n000000 03 3C 02 00\n");
}

} // namespace
