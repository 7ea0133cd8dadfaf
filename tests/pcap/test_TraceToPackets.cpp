// A trace's files as the capture's packets: their times from the headers' wall clocks, their
// durations, their comments, the folded repeats spread over their time, and what cannot be read.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "pcap/ReadTrace.h"
#include "pcap/TraceToPackets.h"
#include "tests/support/ScratchDir.h"

namespace {

using Lines = std::vector<std::string>;

// Equals the clock in kDriverHeader, so a line at 0.100 becomes kZero + 100000 and shows as 100000
// in a summary.
constexpr int64_t kZero = 1797657048000000; // 2026-12-19T05:10:48Z in microseconds
const std::string kFileHeader =
    "# vesk trace file 1; begun 2026-12-19T05:10:48.000Z (local +03:00); the first file; limit 64 MiB, 8 generations";
// The lines' times count from the clock in this header, not from the one in the file header.
const std::string kDriverHeader = "# vesk trace 2026-12-19T05:10:48.000Z; driver v2.50#VESK 2.50.0 (libVESK.so); "
                                  "modes 2,2; times in seconds since the start";

// The files f1, f2, ... of the lines given, read and converted.
pcap::TraceToPackets Convert(const std::vector<Lines>& Files) {
  // Must live until ReadTrace has returned, since the files are in it. Their names f1, f2 follow
  // the order of the argument and reappear in problems and fold notes, as in "f1:5".
  drvtest::ScratchDir dir;
  std::vector<std::string> paths;
  for (std::size_t f = 0; f < Files.size(); ++f) {
    paths.push_back(dir.Path("f" + std::to_string(f + 1)));
    // Binary keeps the line ends and the raw bytes as given. The stream is closed at the end of
    // each round, so the file is complete before it is read.
    std::ofstream out(paths.back(), std::ios::binary);
    for (const std::string& line : Files[f]) out << line << '\n';
  }
  pcap::TraceToPackets t;
  std::string error;
  EXPECT_TRUE(pcap::ReadTrace(paths, t, error)) << error;
  // The tests index packets by time, so sorting has to come before any use of At.
  t.Sort();
  return t;
}

Lines Driver(Lines Body) {
  Body.insert(Body.begin(), {kFileHeader, kDriverHeader});
  return Body;
}

// Each packet as "TIME_US CH DIRECTION" with its payload's first byte, for the order and times.
std::vector<std::string> Summary(const pcap::TraceToPackets& T) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < T.Count(); ++i) {
    const pcap::Packet p = T.At(i);
    // Data[0] is the channel and Data[1] the direction character. to_string promotes the byte to
    // an int, so channel 3 prints as "3".
    out.push_back(std::to_string(p.AtMicroseconds - kZero) + " ch" + std::to_string(p.Data[0]) +
                  (p.Data[1] == '<' ? " <" : " >"));
  }
  return out;
}

TEST(TraceToPackets, TimesFromEachFilesClockInTimeOrder) {
  const Lines first = Driver({
      "        0.100 ch01 call Start(1, 0, 0)",
      "        0.100 ch01 > 10",
      "        0.101 ch01 ret Start",
      // A block written after a later one: it ran earlier.
      "        0.200 ch02 call Start(2, 0, 0)",
      "        0.250 ch02 > 10",
      "        0.251 ch02 ret Start",
      "        0.150 ch01 call Stop(1, 0, 0)",
      "        0.150 ch01 > 20",
      "        0.250 ch01 ret Stop = 1",
  });
  // The next file: a driver's continued header with the clock worked out anew.
  const Lines second = {
      "# vesk trace file 2; begun 2026-12-19T05:10:49.000Z (local +03:00); after file 1 begun "
      "2026-12-19T05:10:48.000Z; limit 64 MiB, 8 generations",
      "# vesk trace 2026-12-19T05:10:48.002Z; driver v2.50#VESK 2.50.0 (libVESK.so); modes 2,2; times in seconds "
      "since the start; continued",
      "        0.300 ch03 > 10",
  };
  // This header's clock has no fraction of a second and equals kZero, so both lines fall at
  // 250000, the same time as the exchange of ch02.
  const Lines demo = {"# vesk-demo trace 2026-12-19T05:10:48Z; driver v2.50#VESK (libVESK.so); options --seed 1",
                      "        0.250 ch04 > 30", "        0.250 ch04 < wait=50 max=255: 01 00 00 00 01"};
  // Given in any order, the files come in the order of their serials (the demo's, which has none,
  // first), and so do packets of one time.
  const pcap::TraceToPackets t = Convert({second, first, demo});
  EXPECT_TRUE(t.Problems().empty()) << t.Problems().front();
  // The last time is the continued header's clock, 2 ms after kZero, plus 0.300 s: 302000. At
  // 250000 the demo's two packets keep their order in the file and precede ch2.
  EXPECT_EQ(Summary(t), (std::vector<std::string>{"100000 ch1 >", "150000 ch1 >", "250000 ch4 >", "250000 ch4 <",
                                                  "250000 ch2 >", "302000 ch3 >"}));
  EXPECT_EQ(t.At(0).Way, pcap::Direction::Outbound);
  EXPECT_EQ(t.At(3).Way, pcap::Direction::Inbound);
  EXPECT_EQ(t.CaptureComments().size(), 5u) << "two file headers, two driver headers, the demo's";
  // Index 0 is the demo's header, because that file sorts first.
  EXPECT_EQ(t.CaptureComments()[1], kFileHeader.substr(2)) << "without the comment's mark";
}

TEST(TraceToPackets, TheDurationWhenTheLineHasOne) {
  const pcap::TraceToPackets t = Convert({Driver({
      "        0.812+12.345 ch03 < wait=50 max=255: 01 0C 00 00 01",
      "        0.900 ch03 > 10",
      "        0.950+0.000 ch03 > 10 rc=2",
  })});
  ASSERT_EQ(t.Count(), 3u);
  EXPECT_EQ(t.At(0).AtMicroseconds, kZero + 812000);
  // The duration of 12.345 ms is 12345 microseconds, 0x3039, stored in four bytes after the
  // header. The fourth header byte is 0x81: 0x80 marks the duration, and the low bit is
  // independent of it.
  EXPECT_EQ(t.At(0).Data, (std::vector<uint8_t>{3, '<', 0, 0x81, 0, 0, 0x30, 0x39, 0x01, 0x0C, 0, 0, 0x01}));
  EXPECT_EQ(t.At(1).Data, (std::vector<uint8_t>{3, '>', 0, 0, 0x10}));
  // A duration of 0.000 still sets the flag and takes four zero bytes, unlike the line before,
  // which has none. rc=2 goes into the third byte.
  EXPECT_EQ(t.At(2).Data, (std::vector<uint8_t>{3, '>', 2, 0x80, 0, 0, 0, 0, 0x10}));
}

TEST(TraceToPackets, CallsMessagesAndTheLinesStateAsComments) {
  const pcap::TraceToPackets t = Convert({Driver({
      "        0.100 ch03 call SetPrice(3, 0, 0, 0, 0, 45.6)",
      "        0.100 ch03 call:1 Reset(3, 0, 1, 0)",
      "        0.100 ch03 > 30",
      "        0.200 ch03 ret:1 Reset",
      "        0.200 ch03 > D0 05 64 53 42 raised: line fault",
      "        0.200 ch03 error 5",
      "        0.200 ch03 raised SetPrice ESerialIO: Невозможно установить цену",
      "        0.300 ch03 call GetStatus(3, 0, 0)",
      "        0.300 ch03 < wait=50 max=255: 01 00 00 00 01",
      "        0.300 ch03 link 0",
      "        0.300 ch03 poll status=C0 trailer=00 limit=0 volume=0 money=0",
      "        0.300 ch03 ret GetStatus",
      // No exchange: noted on the packet that follows, with its own time.
      "        0.350 call Start(40, 0, 0)",
      "        0.350 raised Start ERangeError: Range check error",
      "        0.360 ch03 call GetFilling(3, 0)",
      "        0.360 ch03 ret GetFilling volume=0 money=0",
      "        0.400 release",
      "        0.400 ch01 > 30",
      "# 3 lines lost: disk full",
  })});
  EXPECT_TRUE(t.Problems().empty()) << t.Problems().front();
  ASSERT_EQ(t.Count(), 4u);
  using C = std::vector<std::string>;
  // The nested call marked ":1" leaves no comment; only the outer call is noted, on its first
  // packet.
  EXPECT_EQ(t.At(0).Comments, C{"ch03 call SetPrice(3, 0, 0, 0, 0, 45.6)"});
  // What follows an exchange within its call belongs to that exchange's packet, so the error and
  // the raised message land here and not on the next call's packet.
  EXPECT_EQ(t.At(1).Comments, (C{"exchange raised: line fault", "ch03 error 5",
                                 "ch03 raised SetPrice ESerialIO: Невозможно установить цену"}));
  // The link state is kept as a comment, while the poll and ret lines add nothing.
  EXPECT_EQ(t.At(2).Comments, (C{"ch03 call GetStatus(3, 0, 0)", "ch03 link 0"}));
  // Start made no exchange, so its failure waits for the next packet and carries its own time.
  // GetFilling also had no exchange but did not raise, and leaves nothing. The line about lost
  // lines has no time of its own and gets that of the line before it, 0.400.
  EXPECT_EQ(t.At(3).Comments, (C{"2026-12-19T05:10:48.350Z: raised Start ERangeError: Range check error",
                                 "2026-12-19T05:10:48.400Z: 3 lines lost: disk full"}))
      << "the last packet takes what comes after it";
}

// A repeated call that raised without an exchange: each repeat noted at its own time.
TEST(TraceToPackets, RepeatsOfACallWithoutAnExchangeAtTheirTimes) {
  // Two repeats from 0.300 until 0.400 fall on the two ends. Without an exchange they make no
  // packets, so their notes collect on the only packet, at 0.500.
  const pcap::TraceToPackets t = Convert({Driver({
      "        0.100 ch03 call PresetMoney(3, 0, 0, 1e+06)",
      "        0.100 ch03 raised PresetMoney ERangeError: Range check error",
      "        0.300 ch03 again 2 of 1 until 0.400",
      "        0.500 ch03 > 10",
  })});
  ASSERT_EQ(t.Count(), 1u);
  const std::vector<std::string> c = t.At(0).Comments;
  const std::string raised = ": ch03 raised PresetMoney ERangeError: Range check error";
  // One message for the original call, then a message and a fold note for each of the two repeats:
  // 1 + 2 * 2 = 5.
  ASSERT_EQ(c.size(), 5u);
  EXPECT_EQ(c[0], "2026-12-19T05:10:48.100Z" + raised);
  EXPECT_EQ(c[1], "2026-12-19T05:10:48.300Z" + raised);
  EXPECT_EQ(c[2].find("2026-12-19T05:10:48.300Z: one of the 2 repeats folded at "), 0u) << c[2];
  EXPECT_EQ(c[2].substr(c[2].size() - 4), "f1:5") << c[2];
  EXPECT_EQ(c[3], "2026-12-19T05:10:48.400Z" + raised);
  EXPECT_EQ(c[4].find("2026-12-19T05:10:48.400Z: one of the 2 repeats"), 0u) << c[4];
}

// A dispatcher's message in Windows-1251 becomes UTF-8, as a comment must be.
TEST(TraceToPackets, CommentsAreUtf8) {
  // The bytes CD E5 F2 are not valid UTF-8, because CD needs a continuation byte from 80 to BF
  // after it.
  const pcap::TraceToPackets t = Convert({Driver({"        0.100 ch03 > 10 raised: \xCD\xE5\xF2"})});
  ASSERT_EQ(t.Count(), 1u);
  EXPECT_EQ(t.At(0).Comments, std::vector<std::string>{"exchange raised: Нет"});
}

// "again N of P": the channel's last P calls repeated cyclically N times, oldest first, spread
// evenly from the line's time to T, each exchange taking A.
TEST(TraceToPackets, FoldedRepeatsBecomeTheirExchanges) {
  // Five repeats have four gaps, so 0.400 s gives a step of 100 ms, and the two calls alternate:
  // GetStatus, Stop, GetStatus, Stop, GetStatus. Within a repeated Stop the exchanges keep their
  // original distance of 10 ms. For ch05 the start and the end are equal, so its three repeats
  // share one time.
  const pcap::TraceToPackets t = Convert({Driver({
      "        0.100 ch03 call GetStatus(3, 0, 0)", "        0.100+1.000 ch03 < wait=50 max=255: 01 00 00 00 01",
      "        0.101 ch03 ret GetStatus", "        0.200 ch03 call Stop(3, 0, 0)", "        0.200 ch03 > 20",
      "        0.210+2.000 ch03 > 30", "        0.290 ch03 ret Stop = 1",
      "        1.000 ch03 again 5 of 2 until 1.400 took 3.500", "        0.300 ch05 call GetStatus(5, 0, 0)",
      "        0.300 ch05 < wait=50 max=255: 01 00 00 00 01", "        0.301 ch05 ret GetStatus",
      "        2.000 ch05 again 3 of 1 until 2.000", // within a millisecond
  })});
  EXPECT_TRUE(t.Problems().empty()) << t.Problems().front();
  EXPECT_EQ(Summary(t), (std::vector<std::string>{
                            "100000 ch3 <",
                            "200000 ch3 >",
                            "210000 ch3 >",
                            "300000 ch5 <",
                            "1000000 ch3 <", // poll, at 1.000
                            "1100000 ch3 >",
                            "1110000 ch3 >", // stop at 1.100, its second exchange 10 ms on
                            "1200000 ch3 <", // poll
                            "1300000 ch3 >",
                            "1310000 ch3 >", // stop
                            "1400000 ch3 <", // poll, at T
                            "2000000 ch5 <",
                            "2000000 ch5 <",
                            "2000000 ch5 <",
                        }));
  // Counts exchanges, not calls: three of GetStatus and two times two of Stop on ch03, then three
  // on ch05, so 3 + 4 + 3 = 10.
  EXPECT_EQ(t.Repeats(), 10u);
  const pcap::Packet stop = t.At(5);
  // The duration is the fold's 3.500 ms, 3500 or 0x0DAC, although the original exchange at 0.200
  // had none.
  EXPECT_EQ(stop.Data, (std::vector<uint8_t>{3, '>', 0, 0x80, 0, 0, 0x0D, 0xAC, 0x20}));
  ASSERT_EQ(stop.Comments.size(), 2u);
  EXPECT_EQ(stop.Comments[0], "ch03 call Stop(3, 0, 0)");
  EXPECT_EQ(stop.Comments[1].find("one of the 5 repeats folded at "), 0u) << stop.Comments[1];
  EXPECT_EQ(stop.Comments[1].substr(stop.Comments[1].size() - 5), "f1:10") << stop.Comments[1];
  EXPECT_EQ(t.At(11).Data, (std::vector<uint8_t>{5, '<', 0, 1, 1, 0, 0, 0, 1})) << "no took: no duration";
}

// --from and --to: the packets from the one on and before the other, the repeats among them counted.
TEST(TraceToPackets, AWindowKeepsItsPackets) {
  // The fold gives packets at 200000, 300000 and so on to 600000, beside the original at 100000
  // and the last one at 700000.
  pcap::TraceToPackets t = Convert({Driver({
      "        0.100 ch03 call GetStatus(3, 0, 0)",
      "        0.100 ch03 < wait=50 max=255: 01 00 00 00 01",
      "        0.101 ch03 ret GetStatus",
      "        0.200 ch03 again 5 of 1 until 0.600",
      "        0.700 ch03 > 10",
  })});
  // The lower bound is included and the upper is not: 300000 stays and 700000 goes. The original
  // at 100000 is dropped too, so all four that remain are repeats.
  t.Keep(kZero + 300000, kZero + 700000);
  EXPECT_EQ(Summary(t), (std::vector<std::string>{"300000 ch3 <", "400000 ch3 <", "500000 ch3 <", "600000 ch3 <"}));
  EXPECT_EQ(t.Repeats(), 4u);
  // Each Keep narrows what the one before left. This one leaves only 300000, so the next, from
  // 400000 on, finds nothing, though a packet at 400000 existed at first.
  t.Keep(std::nullopt, kZero + 400000);
  EXPECT_EQ(t.Count(), 1u);
  t.Keep(kZero + 400000, std::nullopt);
  EXPECT_EQ(t.Count(), 0u);
  EXPECT_EQ(t.Repeats(), 0u);
}

TEST(TraceToPackets, WhatCannotBeReadIsNamedAndTheRestConverted) {
  struct Row {
    const char* Line;
    const char* Problem;
  };
  // Each row breaks one thing. The file has one call of ch03, so a repeat of 3 asks for too many;
  // 5002 repeats within 4 ms would be less than a microsecond apart; an end of 0.400 lies before
  // the line's own 0.500. Of the two headers, one has month 13 and the other no time of day.
  const Row rows[] = {
      {"        0.500 ch03 > 1", "not a trace line"},
      {"garbage", "not a trace line"},
      {"        0.500+1.5 ch03 > 10", "not a trace line"},
      {"        0.500 ch03 again 2 of 3 until 0.600", "a repeat of more calls than the file has of the channel"},
      {"        0.500 ch03 again 2 of 5 until 0.600", "not a trace line"},
      {"        0.500 ch03 again 5002 of 1 until 0.504", "a repeat whose count does not fit its time"},
      {"        0.500 ch03 again 2 of 1 until 0.400", "a repeat whose count does not fit its time"},
      {"# vesk trace 2026-13-01T00:00:00Z; driver x", "a header that cannot be read"},
      {"# vesk-demo trace 2026-12-19; driver x", "a header that cannot be read"},
  };
  for (const Row& r : rows) {
    const pcap::TraceToPackets t = Convert({Driver({
        "        0.100 ch03 call GetStatus(3, 0, 0)",
        "        0.100 ch03 < wait=50 max=255: 01 00 00 00 01",
        "        0.101 ch03 ret GetStatus",
        r.Line,
        "        0.700 ch03 > 10",
    })});
    ASSERT_EQ(t.Problems().size(), 1u) << r.Line;
    EXPECT_EQ(t.ProblemCount(), 1u);
    EXPECT_NE(t.Problems()[0].find(std::string("f1:6: ") + r.Problem), std::string::npos) << t.Problems()[0];
    // The packets at 0.100 and 0.700 survive. After an unreadable header the later line still
    // converts without a second problem.
    EXPECT_EQ(t.Count(), 2u) << r.Line;
  }
}

// Files 1 and 3 of a trace: what is there is converted, and the missing file is said.
TEST(TraceToPackets, AFileMissingBetweenThoseGivenIsSaid) {
  const Lines third = {
      "# vesk trace file 3; begun 2026-12-19T06:00:00.000Z (local +03:00); after file 2 begun "
      "2026-12-19T05:30:00.000Z; limit 64 MiB, 8 generations",
      "# vesk trace 2026-12-19T05:10:48.000Z; driver v2.50#VESK 2.50.0 (libVESK.so); modes 2,2; times in seconds "
      "since the start; continued",
      "     3000.000 ch03 > 10",
  };
  const pcap::TraceToPackets t = Convert({Driver({"        0.100 ch03 > 20"}), third});
  // 3000.000 s counts from the driver header's 05:10:48, not from the 06:00:00 at which file 3
  // began.
  EXPECT_EQ(Summary(t), (std::vector<std::string>{"100000 ch3 >", "3000000000 ch3 >"}));
  ASSERT_EQ(t.Problems().size(), 1u);
  // "f2" is the name of the second file given, whose serial is 3; "file 2" is the serial that is
  // absent.
  EXPECT_NE(t.Problems()[0].find("f2: file 2 of the trace, before it, is not given"), std::string::npos)
      << t.Problems()[0];
}

TEST(TraceToPackets, LinesBeforeAnyClockCountFrom1970AndSayIt) {
  // Given without Driver, so there are no headers and the first line is f1:1. The clock then
  // starts at zero, and 1.500 becomes 1500000 without kZero.
  const pcap::TraceToPackets t = Convert({{"        1.500 ch03 > 10", "        1.600 ch03 > 20"}});
  ASSERT_EQ(t.Count(), 2u);
  EXPECT_EQ(t.At(0).AtMicroseconds, 1500000);
  ASSERT_EQ(t.Problems().size(), 1u) << "said once";
  EXPECT_NE(t.Problems()[0].find("f1:1: no header before this line gives the wall clock"), std::string::npos);
}

} // namespace
