// Trace lines read back from their text, and the hex dump text2pcap turns into packets.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "portkit/ExchangeTrace.h"
#include "portkit/HexDump.h"
#include "portkit/TraceReader.h"

namespace portkit {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono;

// Gives both channels the same number, so a case that needs a different second channel sets Ch2
// itself.
ExchangeLine Line(uint8_t Ch, Bytes Sent, uint8_t Wait, uint8_t Max) {
  return ExchangeLine::Of(Ch, Ch, Sent.data(), static_cast<uint8_t>(Sent.size()), Wait, Max);
}

TEST(TraceReader, EveryTraceLineReadsBack) {
  auto with = [](ExchangeLine L, auto Change) {
    Change(L);
    return L;
  };
  const Bytes status13 = {0x03, 0x0E, 0x00, 0x00, 0x10, 0x00, 0x00, 0x04, 0x56, 0x00, 0x00, 0x05, 0x01};
  // The cases cover the pairs that are easy to confuse: no handler called against a handler given
  // nothing, a raise with and without a text, and a clock with and without a duration.
  const ExchangeLine lines[] = {
      Line(3, {0x40, 0x03, 0x14, 0x25, 0x36, 0x47}, 0, 0),
      with(Line(3, {}, 50, 255),
           [&](auto& L) {
             L.AtMs = 915;
             L.Handed = status13;
           }),
      with(Line(32, {0x10}, 0, 0), [](auto& L) { L.AtMs = 123456789; }),
      with(Line(3, {}, 50, 255), [](auto& L) { L.Result = 2; }),
      with(Line(5, {}, 50, 255), [](auto& L) { L.Handed = Bytes{}; }),
      with(Line(5, {}, 50, 255),
           [](auto& L) {
             // With no reply bytes the result follows the colon directly. The reader must take
             // rc=3 as the result and still report that a handler was called.
             L.Handed = Bytes{};
             L.Result = 3;
           }),
      with(Line(3, {0x10}, 0, 0),
           [](auto& L) {
             L.Raised = true;
             L.What = "simulated line fault on channel 3";
           }),
      with(Line(3, {0x10}, 0, 0), [](auto& L) { L.Raised = true; }),
      with(Line(3, {0xA0}, 50, 255),
           [](auto& L) {
             L.Ch2 = 4;
             L.Result = 7;
           }),
      with(Line(3, {}, 50, 255),
           [&](auto& L) {
             L.AtMs = 812;
             // TookUs is in microseconds but is written in milliseconds, so 12345 stands in the
             // text as 12.345.
             L.TookUs = 12345;
             L.Handed = status13;
           }),
      with(Line(3, {0x10}, 0, 0),
           [](auto& L) {
             L.AtMs = 940;
             L.TookUs = 21;
             L.Raised = true;
             L.What = "line fault";
           }),
      with(Line(3, {0x10}, 0, 0),
           [](auto& L) {
             L.AtMs = 86400000;
             L.TookUs = 0;
           }),
  };
  for (const ExchangeLine& l : lines) {
    const std::string text = Format(l);
    TracedExchange e;
    // Stops at the first line that is refused, since the fields compared below would mean nothing.
    ASSERT_TRUE(ReadTraceLine(text, e)) << text;
    EXPECT_EQ(e.HasTime, l.AtMs.has_value()) << text;
    // A line without a clock reads back as time 0, so HasTime is what tells it from an exchange at
    // 0.
    EXPECT_EQ(e.AtMs, l.AtMs.value_or(0)) << text;
    EXPECT_EQ(e.TookUs, l.TookUs) << text;
    EXPECT_EQ(e.Ch, l.Ch) << text;
    EXPECT_EQ(e.Ch2, l.Ch2) << text;
    EXPECT_EQ(e.Read, l.Sent.empty()) << text;
    // Bytes holds the sent bytes of a command but the reply of a read. For a read, an empty Bytes
    // can mean an empty reply or no handler call, and Handed tells which.
    EXPECT_EQ(e.Bytes, l.Sent.empty() ? l.Handed.value_or(Bytes{}) : l.Sent) << text;
    EXPECT_EQ(e.Handed, l.Handed.has_value()) << text;
    EXPECT_EQ(e.Wait, l.Wait) << text;
    EXPECT_EQ(e.ReplyMax, l.ReplyMax) << text;
    EXPECT_EQ(e.Result, l.Result) << text;
    EXPECT_EQ(e.Raised, l.Raised) << text;
  }
}

TEST(TraceReader, LinesOffTheFormatAreRefused) {
  // Most of these are one step from a valid line: a channel or byte of one digit, a missing colon,
  // a result without its number, four decimals instead of three, a blank before the duration, a
  // sign inside it.
  for (const char* text : {"# vesk-demo trace", "", "ch3 > 40", "ch03 > ", "ch03 40", "ch03 < wait=50: 01",
                           "ch03 < wait=50 max=255 01", "ch03 > 40 rc=", "ch03 > 40 extra", "0.5 ch03 > 40", "ch03 > 4",
                           "0.8123 ch03 > 40", "0.812+ ch03 > 40", "0.812+1.2 ch03 > 40", "0.812+1.2345 ch03 > 40",
                           "0.812 +1.234 ch03 > 40", "0.812+-1.234 ch03 > 40", "0.812+1.234+1.234 ch03 > 40",
                           // A time whose milliseconds would not fit in 64 bits.
                           "999999999999999999.000 ch01 > 10", "1000000000000000.000 ch01 > 10"}) {
    TracedExchange e;
    EXPECT_FALSE(ReadTraceLine(text, e)) << text;
  }
  TracedExchange longest;
  // Fifteen digits before the point are still accepted, and sixteen are refused above. Read as
  // thousandths the value is 999999999999999999, which fits in a signed 64-bit number.
  ASSERT_TRUE(ReadTraceLine("999999999999999.999+999999999999999.999 ch01 > 10", longest));
  EXPECT_EQ(longest.AtMs, 999999999999999999);
  EXPECT_EQ(longest.TookUs, 999999999999999999);
}

// Written as "%9lld.%03lld", a duration three decimals of a millisecond after a "+".
TEST(TraceReader, TheDurationFollowsTheTime) {
  ExchangeLine l = Line(3, {0x10}, 0, 0);
  l.AtMs = 940;
  EXPECT_EQ(Format(l), "        0.940 ch03 > 10");
  // The 21 microseconds print as 0.021 milliseconds, without the padding that the time before them
  // has.
  l.TookUs = 21;
  EXPECT_EQ(Format(l), "        0.940+0.021 ch03 > 10");
  l.TookUs = 12345678;
  EXPECT_EQ(Format(l), "        0.940+12345.678 ch03 > 10");
  l.AtMs.reset(); // no clock, no duration either
  EXPECT_EQ(Format(l), "ch03 > 10");
  // A negative amount prints as zero, so no minus sign gets into a trace; the reader refuses
  // "+-1.234".
  EXPECT_EQ(Milliseconds(-5), "0.000");
  EXPECT_EQ(Thousandths(843212), "843.212");
}

TEST(HexDump, IsoTimesReadBack) {
  const system_clock::time_point at =
      sys_days{year{2025} / 1 / 30} + hours{14} + minutes{2} + seconds{11} + milliseconds{915};
  system_clock::time_point back;
  ASSERT_TRUE(ReadIsoTime(IsoTime(at), back));
  EXPECT_EQ(back, at);
  ASSERT_TRUE(ReadIsoTime("2025-01-30T14:02:11Z", back));
  // A time without a fraction is the whole second, 915 milliseconds before the first one.
  EXPECT_EQ(back, at - milliseconds{915});
  ASSERT_TRUE(ReadIsoTime("2024-02-29T23:59:59.999Z", back));
  // The fraction is either absent or exactly three digits, and the T, the closing Z and the
  // two-digit fields are required. February 29 is refused for 2025 but accepted above for 2024, so
  // the day is checked against the real calendar.
  for (const char* bad :
       {"2025-02-29T00:00:00Z", "2025-01-30T24:00:00Z", "2025-01-30T14:02:11.91Z", "2025-01-30 14:02:11Z",
        "2025-01-30T14:02:11", "2025-01-30T14:02:11.915", "", "2025-1-30T14:02:11Z", "2025-01-30T14:02:11.915ZZ"}) {
    EXPECT_FALSE(ReadIsoTime(bad, back)) << bad;
  }
}

TEST(HexDump, PacketsAsText2pcapReadsThem) {
  const system_clock::time_point at =
      sys_days{year{2025} / 1 / 30} + hours{14} + minutes{2} + seconds{11} + milliseconds{915};
  EXPECT_EQ(IsoTime(at), "2025-01-30T14:02:11.915Z");

  TracedExchange sent;
  ASSERT_TRUE(ReadTraceLine("        0.812 ch03 > 40 03 14 25 36 47", sent));
  // Four bytes go ahead of the data: the channel, the trace's direction sign in ASCII (3E for ">",
  // 3C for "<"), the result, and 01 if a reply was handed over. The time is the one passed in, not
  // the 0.812 of the trace line.
  EXPECT_EQ(HexPacket(sent, at), "O 2025-01-30T14:02:11.915Z\n000000 03 3E 00 00 40 03 14 25 36 47\n");

  TracedExchange read;
  ASSERT_TRUE(ReadTraceLine("ch12 < wait=50 max=255: 0C 0E 00 00 10 00 00 04 56 00 00 05 01 rc=3", read));
  // Four bytes ahead of a 13-byte reply make 17, one more than a row holds, so the last goes on a
  // second row at offset 000010, which is hexadecimal for 16. The channel changes base as well:
  // ch12 in the trace is 0C here.
  EXPECT_EQ(HexPacket(read, at), "I 2025-01-30T14:02:11.915Z\n"
                                 "000000 0C 3C 03 01 0C 0E 00 00 10 00 00 04 56 00 00 05\n"
                                 "000010 01\n");

  TracedExchange lost;
  ASSERT_TRUE(ReadTraceLine("ch01 < wait=50 max=255: -- rc=2", lost));
  // With no reply the packet is just the four leading bytes: result 02, and 00 because nothing was
  // handed over.
  EXPECT_EQ(HexPacket(lost, at), "I 2025-01-30T14:02:11.915Z\n000000 01 3C 02 00\n");
  TracedExchange raised;
  ASSERT_TRUE(ReadTraceLine("ch01 > 10 raised: simulated line fault on channel 1", raised));
  // FF takes the place of the result when the exchange raised. The text of the exception is not
  // carried over, but the byte that was sent is.
  EXPECT_EQ(HexPacket(raised, at), "O 2025-01-30T14:02:11.915Z\n000000 01 3E FF 00 10\n");
}

// The line's state around an exchange reads back too, and no exchange line passes for one.
TEST(TraceReader, LineStateLinesReadBack) {
  // The three lines cover a state without a clock, both kinds, and a negative value.
  const LineState lines[] = {{std::nullopt, 3, LineState::Kind::Link, 0},
                             {1234, 12, LineState::Kind::Link, 1},
                             {5, 1, LineState::Kind::ErrorCode, -7}};
  for (const LineState& l : lines) {
    const std::string text = Format(l);
    LineState back;
    ASSERT_TRUE(ReadLineState(text, back)) << text;
    EXPECT_EQ(back.AtMs, l.AtMs) << text;
    EXPECT_EQ(back.Ch, l.Ch) << text;
    EXPECT_EQ(back.What, l.What) << text;
    EXPECT_EQ(back.Value, l.Value) << text;
    // Both kinds of line start with the time and the channel, so a tool that tries one reader
    // after the other depends on each refusing the other's lines.
    TracedExchange e;
    EXPECT_FALSE(ReadTraceLine(text, e)) << text;
  }
  EXPECT_EQ(Format(lines[1]), "        1.234 ch12 link 1");
  // Refused in turn: an exchange line, a missing value, a word too many and an unknown kind.
  for (const char* text : {"ch03 > 40", "ch03 link", "ch03 link 1 more", "ch03 errors 1"}) {
    LineState s;
    EXPECT_FALSE(ReadLineState(text, s)) << text;
  }
}

} // namespace
} // namespace portkit
