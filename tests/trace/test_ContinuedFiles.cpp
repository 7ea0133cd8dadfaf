// A file begun while the driver lives: the file before it ends with the counts not written yet,
// and the new one starts with the driver's continued header and the state that each channel's
// next call goes on from, the state after its last block in the file before, whichever thread's
// write began the new file. The hex dump's packet times never go back.
#include <gtest/gtest.h>

#include <zlib.h>

#include <array>
#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "portkit/HexDump.h"
#include "sim/Replies.h"
#include "tests/trace/TracedRig.h"
#include "trace/TraceLines.h"

namespace {

using drvtest::Lines;
using tracetest::TracedRig;
namespace wire = sim::wire;
using namespace std::chrono;

// The file kept before the current one, plain or compressed (zlib reads either).
Lines KeptLines(const std::string& Path) {
  const std::string plain = Path + ".1";
  const std::string name = std::filesystem::exists(plain) ? plain : plain + ".gz";
  Lines lines;
  gzFile f = gzopen(name.c_str(), "rb");
  if (f == nullptr) return lines;
  std::string line;
  char buf[4096];
  while (gzgets(f, buf, sizeof buf) != nullptr) {
    line += buf;
    if (line.back() != '\n') continue;
    line.pop_back();
    lines.push_back(line);
    line.clear();
  }
  gzclose(f);
  return lines;
}

void Poll(TracedRig& R, uint8_t Ch, const std::vector<uint8_t>& Reply) {
  R.Port.Push(drvtest::Replies(Reply));
  DispenserStatus st{};
  R.D->GetStatus(Ch, 0, 0, &st);
}

// Channel 3 is held at its preset while channel 4 is polled once: the file fills up while channel
// 3's polls are being counted, and the next poll begins a new file.
struct HeldAtThePreset {
  explicit HeldAtThePreset(TracedRig& R) : Rig(R) {}
  void Prepare() {
    Rig.ExchangeUs = 1000;
    Rig.D->SetPrice(3, 0, 0, 0, 0, 45.6);
    Rig.D->PresetVolume(3, 0, 0, 0, 20);
    Rig.D->Start(3, 0, 0);
    Poll(Rig, 3, wire::StatusReply13(0x0E, 2000, 23940, 2000, 0x02));
    Poll(Rig, 3, wire::StatusReply10(0x08, 23940, 2000, 0x02)); // held: written
  }
  void Rest() {
    for (int i = 0; i < 30; ++i) Poll(Rig, 3, wire::StatusReply10(0x08, 23940, 2000, 0x02)); // counted
    Poll(Rig, 4, wire::StatusReply10(0x41, 0, 0, 0x02));                                     // fills the file
    Before = system_clock::now();
    TraceMs = Rig.Us.load() / 1000;
    Poll(Rig, 3, wire::StatusReply10(0x08, 23940, 2000, 0x02)); // begins the new file
    After = system_clock::now();
    for (int i = 0; i < 9; ++i) Poll(Rig, 3, wire::StatusReply10(0x08, 23940, 2000, 0x02));
    Rig.D.reset();
  }
  TracedRig& Rig;
  system_clock::time_point Before, After;
  int64_t TraceMs = 0;
};

TEST(ContinuedFiles, TheFileBeforeEndsWithItsCountsAndTheNewOneStartsWithTheStateTheyLeft) {
  drvtest::ScratchDir dir;
  // A first run finds the size of the file once the held poll is written; the limit of the second
  // is one byte more, so that the poll of channel 4 takes the file past it.
  uint64_t held = 0;
  {
    trace::Settings s;
    s.Path = dir.Path("a.log");
    s.LimitBytes = 1024 * 1024;
    TracedRig r("", s);
    HeldAtThePreset run(r);
    run.Prepare();
    held = std::filesystem::file_size(s.Path);
  }
  trace::Settings s;
  s.Path = dir.Path("b.log");
  s.LimitBytes = held + 1;
  TracedRig r("", s);
  HeldAtThePreset run(r);
  run.Prepare();
  run.Rest();

  const Lines kept = KeptLines(s.Path);
  ASSERT_GE(kept.size(), 6u);
  const Lines keptTail(kept.end() - 7, kept.end());
  const Lines expectedTail = {
      "        0.447 ch03 poll status=C0 trailer=42 limit=0 volume=20 money=912",
      "        0.447 ch03 ret GetStatus",
      "        0.477 ch04 call GetStatus(4, 0, 0)",
      "        0.477+1.000 ch04 < wait=50 max=255: 00 41 00 00 00 00 00 00 00 02",
      "        0.478 ch04 poll status=41 trailer=42 limit=0 volume=0 money=0",
      "        0.478 ch04 ret GetStatus",
      // Written when the file was closed.
      "        0.447 ch03 again 30 of 1 until 0.476 took 1.000",
  };
  EXPECT_EQ(keptTail, expectedTail);

  const Lines current = drvtest::ScratchDir::Lines(s.Path);
  ASSERT_GE(current.size(), 5u);
  EXPECT_EQ(current[0].rfind("# vesk trace file 2; begun ", 0), 0u) << current[0];
  trace::DriverHeader header;
  ASSERT_TRUE(trace::ReadDriverHeader(current[1], header)) << current[1];
  EXPECT_TRUE(header.Continued);
  EXPECT_EQ(header.Modes, std::vector<int32_t>(32, 2));
  // Its time 0 is the wall clock less the trace's time when the file began.
  system_clock::time_point zero;
  ASSERT_TRUE(portkit::ReadIsoTime(header.Iso, zero));
  EXPECT_GE(zero, floor<milliseconds>(run.Before) - milliseconds(run.TraceMs) - milliseconds(1));
  EXPECT_LE(zero, run.After - milliseconds(run.TraceMs));
  const Lines body(current.begin() + 2, current.end());
  // The state as the file began, when the call that began it ended.
  const Lines expected = {
      "        0.479 ch03 state price=45.6 volume=20 money=912 vlimit=20 hold=31 started=1 reply=10",
      "        0.479 ch04 state reply=10",
      // The blocks of the earlier file are not in this one: the next poll is written whole.
      "        0.478 ch03 call GetStatus(3, 0, 0)",
      "        0.478+1.000 ch03 < wait=50 max=255: 00 08 00 02 39 40 00 20 00 02",
      "        0.479 ch03 poll status=C0 trailer=42 limit=0 volume=20 money=912",
      "        0.479 ch03 ret GetStatus",
      "        0.479 ch03 again 9 of 1 until 0.487 took 1.000",
      "        0.488 release",
  };
  ASSERT_GE(body.size(), expected.size());
  EXPECT_EQ(Lines(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
}

// The state of each channel polled from a thread of its own, in every file begun while they
// ran: it is the state after the channel's last block in the file before, and the channel's next
// block in the new file goes on from it.
TEST(ContinuedFiles, EachNewFileShowsTheStateOfConcurrentChannelsBetweenTheirBlocks) {
  constexpr int kChannels = 6;
  constexpr int kPolls = 200;
  auto reply = [](int N) { return wire::StatusReply10(0x0C, 23940, N, 0x02); };
  auto price = [](int Ch) { return 40.0 + Ch * 1.25; };

  // What each channel's state is after its Nth poll, from a driver polled one call at a time.
  std::array<std::vector<ChannelState>, kChannels + 1> after;
  {
    drvtest::Stage stage;
    TestDriver plain(nullptr, &stage.Port);
    for (int ch = 1; ch <= kChannels; ++ch) {
      plain.SetPrice(ch, 0, 0, 0, 0, price(ch));
      after[ch].push_back(plain.StateOf(ch));
      for (int n = 1; n <= kPolls; ++n) {
        stage.Port.Push(drvtest::Replies(reply(n)));
        DispenserStatus st{};
        plain.GetStatus(static_cast<uint8_t>(ch), 0, 0, &st);
        after[ch].push_back(plain.StateOf(ch));
      }
    }
  }

  trace::Settings s;
  drvtest::ScratchDir dir;
  s.Path = dir.Path("threads.log");
  s.LimitBytes = 24 * 1024;
  TracedRig r("", s);
  std::array<std::atomic<int>, kChannels + 1> replies{};
  r.Port.Responder = [&](uint8_t Ch, uint8_t, uint8_t ReplyMax) {
    return ReplyMax == 0 ? fake::Answer{} : drvtest::Replies(reply(++replies[Ch]));
  };
  for (int ch = 1; ch <= kChannels; ++ch) r.D->SetPrice(ch, 0, 0, 0, 0, price(ch));
  r.PollFromThreads(kChannels, kPolls);
  r.D.reset();

  // The polls a file holds of each channel, by the volume of their replies.
  struct Seen {
    std::array<std::vector<int>, kChannels + 1> Polls;
    std::array<std::optional<ChannelState>, kChannels + 1> States;
  };
  auto read = [&](const Lines& File) {
    Seen seen;
    for (const std::string& line : File) {
      trace::StateRead state;
      if (trace::ReadStateLine(line, state)) {
        EXPECT_TRUE(state.Ch >= 1 && state.Ch <= kChannels) << line;
        seen.States[state.Ch] = state.State;
        continue;
      }
      portkit::TracedExchange e;
      if (!portkit::ReadTraceLine(line, e) || !e.Read) continue;
      seen.Polls[e.Ch].push_back(static_cast<int>(e.Bytes[7] >> 4) * 1000 + (e.Bytes[7] & 15) * 100 +
                                 (e.Bytes[8] >> 4) * 10 + (e.Bytes[8] & 15));
    }
    return seen;
  };
  const Seen kept = read(KeptLines(s.Path));
  const Seen current = read(drvtest::ScratchDir::Lines(s.Path));
  for (int ch = 1; ch <= kChannels; ++ch) {
    SCOPED_TRACE("channel " + std::to_string(ch));
    ASSERT_TRUE(current.States[ch].has_value());
    const std::vector<int>& before = kept.Polls[ch];
    const std::vector<int>& now = current.Polls[ch];
    // Polls in order, none lost or twice at the boundary.
    const int last = before.empty() ? 0 : before.back();
    const int next = now.empty() ? kPolls + 1 : now.front();
    if (!before.empty()) {
      EXPECT_EQ(next, last + 1);
    }
    for (std::size_t i = 1; i < now.size(); ++i) ASSERT_EQ(now[i], now[i - 1] + 1);
    if (!now.empty()) {
      EXPECT_EQ(now.back(), kPolls);
    }
    EXPECT_TRUE(*current.States[ch] == after[ch][static_cast<std::size_t>(next - 1)])
        << trace::StateLine(static_cast<uint8_t>(ch), *current.States[ch]) << " after poll " << next - 1;
    if (kept.States[ch] && !before.empty()) {
      EXPECT_TRUE(*kept.States[ch] == after[ch][static_cast<std::size_t>(before.front() - 1)])
          << trace::StateLine(static_cast<uint8_t>(ch), *kept.States[ch]);
    }
  }
}

// An exchange that began before another but ended after it: its packet is written second, and
// takes the other's time, so that the dump's times never go back. The text trace keeps each
// block's own times.
TEST(ContinuedFiles, TheHexDumpsPacketTimesNeverGoBack) {
  trace::Settings s;
  drvtest::ScratchDir dir;
  s.Path = dir.Path("text.log");
  s.HexPath = dir.Path("wire.hex");
  s.LimitBytes = 64 * 1024;
  TracedRig r("", s);
  bool first = true;
  r.Port.DuringExchange = [&](uint8_t Ch) {
    r.Us += 5000;
    if (Ch != 1 || !first) return;
    first = false;
    std::thread([&] { Poll(r, 2, wire::StatusReply10(0x00, 0, 0, 0x02)); }).join();
  };
  r.Port.Push(drvtest::Replies(wire::StatusReply10(0x00, 0, 0, 0x02)));
  DispenserStatus st{};
  r.D->GetStatus(1, 0, 0, &st);
  r.D.reset();

  std::vector<system_clock::time_point> times;
  std::vector<int> channels;
  const Lines hex = drvtest::ScratchDir::Lines(s.HexPath);
  for (std::size_t i = 0; i + 1 < hex.size(); ++i) {
    if (hex[i].rfind("I ", 0) != 0 && hex[i].rfind("O ", 0) != 0) continue;
    system_clock::time_point at;
    ASSERT_TRUE(portkit::ReadIsoTime(hex[i].substr(2), at)) << hex[i];
    times.push_back(at);
    channels.push_back(std::stoi(hex[i + 1].substr(7, 2), nullptr, 16));
  }
  ASSERT_GE(times.size(), 2u);
  EXPECT_EQ(channels[0], 2);
  EXPECT_EQ(channels[1], 1);
  EXPECT_EQ(times[1], times[0]) << "channel 1's poll began 5 ms before channel 2's";
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i], times[i - 1]) << "packet " << i;

  const Lines text = r.Written();
  ASSERT_GE(text.size(), 8u);
  EXPECT_EQ(text[0], "        0.005 ch02 call GetStatus(2, 0, 0)");
  EXPECT_EQ(text[4], "        0.000 ch01 call GetStatus(1, 0, 0)");
}

// A hex dump begun while the driver lives names it with its continued header, whose time 0 its
// packets are timed by from then on: the wall clock less the trace's time as the file began.
// Their times go on from the file before, never back.
TEST(ContinuedFiles, AHexDumpBegunWhileTheDriverLivesTimesItsPacketsByItsContinuedHeader) {
  trace::Settings s;
  drvtest::ScratchDir dir;
  s.Path = dir.Path("text.log");
  s.HexPath = dir.Path("wire.hex");
  s.LimitBytes = 2000;
  TracedRig r("", s);
  const std::vector<uint8_t> idle = wire::StatusReply10(0x00, 0, 0, 0x02);
  // Polls at the trace's time 0 until the dump begins a new file.
  auto rotated = [&] {
    return std::filesystem::exists(s.HexPath + ".1") || std::filesystem::exists(s.HexPath + ".1.gz");
  };
  int polls = 0;
  while (!rotated() && polls < 1000) {
    Poll(r, 1, idle);
    ++polls;
  }
  ASSERT_TRUE(rotated());
  // Then one every 201 ms: at 200 + 201 N.
  r.ExchangeUs = 1000;
  for (int i = 0; i < 10; ++i) {
    r.Wait(200);
    Poll(r, 1, idle);
  }
  r.D.reset();
  auto packetTimes = [](const Lines& File) {
    std::vector<system_clock::time_point> times;
    for (const std::string& line : File) {
      system_clock::time_point at;
      if ((line.rfind("I ", 0) == 0 || line.rfind("O ", 0) == 0) && portkit::ReadIsoTime(line.substr(2), at))
        times.push_back(at);
    }
    return times;
  };
  const Lines kept = KeptLines(s.HexPath);
  const Lines hex = drvtest::ScratchDir::Lines(s.HexPath);
  // The file header, the hint for text2pcap, the driver's header.
  ASSERT_GE(hex.size(), 3u);
  ASSERT_GE(kept.size(), 3u);
  EXPECT_EQ(hex[1].rfind("# text2pcap ", 0), 0u) << hex[1];
  trace::DriverHeader first, continued;
  ASSERT_TRUE(trace::ReadDriverHeader(kept[2], first)) << kept[2];
  ASSERT_TRUE(trace::ReadDriverHeader(hex[2], continued)) << hex[2];
  EXPECT_FALSE(first.Continued);
  EXPECT_TRUE(continued.Continued);
  system_clock::time_point firstZero, zero;
  ASSERT_TRUE(portkit::ReadIsoTime(first.Iso, firstZero));
  ASSERT_TRUE(portkit::ReadIsoTime(continued.Iso, zero));
  EXPECT_GE(zero, firstZero);
  for (system_clock::time_point t : packetTimes(kept)) EXPECT_EQ(t, firstZero);
  // The poll that began the file (at 0), the others, then the four closing commands.
  const std::vector<system_clock::time_point> now = packetTimes(hex);
  ASSERT_EQ(now.size(), 15u);
  for (std::size_t i = 1; i < now.size(); ++i) EXPECT_GE(now[i], now[i - 1]);
  EXPECT_EQ(now[0], zero);
  for (int j = 0; j < 10; ++j) EXPECT_EQ(now[1 + j], zero + milliseconds(200 + 201 * j)) << "poll " << j;
}

} // namespace
