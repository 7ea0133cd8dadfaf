// The driver's own trace: what it writes for the host's calls, the driver's calls on itself, the
// exchanges with their durations, the polls, the pauses and the exceptions; that the host sees the
// same driver with it as without it; and that each call's lines stay together while channels are
// polled at once. The expected texts here and beside (repeats, continued files) are what the
// native build and the Windows one under wine both write for the same calls: each suite checks its
// own build against them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver/TracedDriver.h"
#include "portkit/TraceReader.h"
#include "sim/Replies.h"
#include "tests/support/DriverTest.h"
#include "tests/support/ScratchDir.h"
#include "tests/trace/TracedRig.h"
#include "trace/TraceLines.h"

namespace {

using drvtest::Lines;
using tracetest::TracedRig;
namespace wire = sim::wire;

TEST(DriverTrace, CallsExchangesPollsPausesAndExceptionsInOrder) {
  TracedRig r;
  r.ExchangeUs = 1234;
  TVM30& d = *r.D;
  d.AttachChannel(3);
  d.SetPrice(3, 0, 0, 0, 0, 45.60);
  r.Port.Push(drvtest::Replies(wire::StatusReply10(0x0C, 23940, 525, 0x02)));
  DispenserStatus st{};
  d.GetStatus(3, 0, 0, &st);
  r.Port.Push(drvtest::Replies(wire::StatusReply10(0x0C, 23940, 530, 0x02), 0)); // the link goes down
  d.GetStatus(3, 0, 0, &st);
  fake::Answer raising;
  raising.Throw = true;
  r.Port.ErrorCode = 5;
  r.Port.Push(raising);
  EXPECT_THROW(d.Stop(3, 0, 0), ESerialIO);
  r.D.reset();

  // Each exchange with its duration (every one takes 1.234 ms here), a raised one too.
  const Lines expected = {
      "        0.000 ch03 call AttachChannel(3)",
      "        0.000 ch03 call:1 Reset(3, 1, 1, 0)",
      "        0.000+1.234 ch03 > 30",
      "        0.101 ch03 pause 100 ms took 100.000 ms",
      "        0.101 ch03 ret:1 Reset",
      "        0.101+1.234 ch03 > 80",
      "        0.102 ch03 ret AttachChannel",
      "        0.102 ch03 call SetPrice(3, 0, 0, 0, 0, 45.6)",
      "        0.102 ch03 call:1 Reset(3, 0, 1, 0)",
      "        0.102+1.234 ch03 > 30",
      "        0.203 ch03 pause 100 ms took 100.000 ms",
      "        0.203 ch03 ret:1 Reset",
      "        0.203+1.234 ch03 > D0 05 64 53 42",
      "        0.254 ch03 pause 50 ms took 50.000 ms",
      "        0.254 ch03 call:1 Stop(3, 0, 1)",
      "        0.254+1.234 ch03 > 20",
      "        0.346 ch03 pause 90 ms took 90.000 ms",
      "        0.346 ch03 ret:1 Stop = 1",
      "        0.446 ch03 pause 100 ms took 100.000 ms",
      "        0.446 ch03 ret SetPrice",
      "        0.446 ch03 call GetStatus(3, 0, 0)",
      "        0.446+1.234 ch03 < wait=50 max=255: 00 0C 00 02 39 40 00 05 25 02",
      "        0.447 ch03 poll status=D9 trailer=42 limit=0 volume=5.25 money=239.4",
      "        0.447 ch03 ret GetStatus",
      "        0.447 ch03 call GetStatus(3, 0, 0)",
      "        0.447+1.234 ch03 < wait=50 max=255: 00 0C 00 02 39 40 00 05 30 02",
      "        0.448 ch03 link 0",
      // The record as the host has it: a poll that ends at the link state writes no trailer.
      "        0.448 ch03 poll status=C0 trailer=42 limit=0 volume=5.25 money=239.4",
      "        0.448 ch03 ret GetStatus",
      "        0.448 ch03 call Stop(3, 0, 0)",
      "        0.448+1.234 ch03 > 20 raised: exchange failed",
      "        0.449 ch03 error 5",
      "        0.449 ch03 raised Stop ESerialIO: Невозможно остановить ТРК",
      // Outside a host call: each line at once.
      "        0.449 release",
      "        0.449+1.234 ch01 > 30",
      "        0.551 ch01 pause 100 ms took 100.000 ms",
      "        0.551+1.234 ch01 > 70",
      "        0.552+1.234 ch03 > 30",
      "        0.553 ch03 link 1",
      "        0.653 ch03 pause 100 ms took 100.000 ms",
      "        0.653+1.234 ch03 > 70",
  };
  EXPECT_EQ(r.Written(), expected);
}

// The header says which driver wrote the trace, from which file, and the modes it read.
TEST(DriverTrace, TheHeaderNamesTheDriverItsLibraryAndTheStoredModes) {
  TracedRig r("[VESK]\r\nMode2=0\r\nMode32=1\r\n");
  const Lines all = drvtest::ScratchDir::Lines(r.File);
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[0].rfind("# vesk trace file 1; begun 20", 0), 0u) << all[0];
  const std::string& header = all[1];
  EXPECT_EQ(header.rfind("# vesk trace ", 0), 0u) << header;
  EXPECT_NE(header.find("; driver v2.50#Протокол к VESK-01 2.50.0 ("), std::string::npos) << header;
  std::vector<int32_t> modes;
  ASSERT_TRUE(trace::ReadHeader(header, modes)) << header;
  std::vector<int32_t> stored(32, 2);
  stored[1] = 0;
  stored[31] = 1;
  EXPECT_EQ(modes, stored);
}

// Whatever the host calls, with the trace on it sees the same calls on its dispatcher, the same
// handlers bound to the same object, the same results and the same state.
TEST(DriverTrace, TheHostSeesTheSameDriverWithTheTraceOn) {
  struct Op {
    const char* Name;
    std::function<std::string(TVM30&)> Run;
  };
  auto raises = [](const std::function<void()>& F) -> std::string {
    try {
      F();
    } catch (const Exception& e) {
      return "raised " + e.Message;
    }
    return "";
  };
  const std::vector<Op> ops = {
      {"AttachChannel",
       [](TVM30& d) {
         d.AttachChannel(4);
         return std::string();
       }},
      {"SetPrice",
       [](TVM30& d) {
         d.SetPrice(4, 0, 0, 0, 0, 45.60);
         return std::string();
       }},
      {"PresetVolume",
       [](TVM30& d) {
         d.PresetVolume(4, 0, 0, 0, 12.34);
         return std::string();
       }},
      {"bad price", [&](TVM30& d) { return raises([&] { d.SetPrice(4, 0, 0, 0, 0, 0.001); }); }},
      {"Start",
       [](TVM30& d) {
         d.Start(4, 0, 0);
         return std::string();
       }},
      {"GetStatus",
       [](TVM30& d) {
         DispenserStatus st;
         std::fill_n(reinterpret_cast<uint8_t*>(&st), sizeof st, uint8_t{0xEE});
         d.GetStatus(4, 0, 0, &st);
         return portkit::Hex(reinterpret_cast<const uint8_t*>(&st), sizeof st);
       }},
      {"GetFilling",
       [](TVM30& d) {
         double v = 0, m = 0;
         d.GetFilling(4, 0, &v, &m);
         return trace::Figure(v) + " " + trace::Figure(m);
       }},
      {"GetStatusWord", [](TVM30& d) { return std::to_string(d.GetStatusWord(4, 0)); }},
      {"failed Start", [&](TVM30& d) { return raises([&] { d.Start(4, 0, 0); }); }},
      {"ReadTotalizer",
       [](TVM30& d) {
         double t = 0, s = 0;
         d.ReadTotalizer(4, 0, 0, &t, &s, 0, 0);
         return trace::Figure(t);
       }},
      {"channel 40", [&](TVM30& d) { return raises([&] { d.Stop(40, 0, 0); }); }},
      {"GetCapability",
       [](TVM30& d) {
         int32_t v = -1;
         return std::to_string(d.GetCapability(7, &v)) + " " + std::to_string(v);
       }},
  };
  auto script = [](fake::Dispatcher& P) {
    P.Responder = [n = 0](uint8_t, uint8_t, uint8_t ReplyMax) mutable {
      ++n;
      if (n == 10) return drvtest::Fails(3); // the failed start
      if (ReplyMax == 0) return fake::Answer{};
      return n == 8 || n == 9 ? drvtest::Replies(wire::StatusReply10(0x0C, 23940, 525, 0x02))
                              : drvtest::Replies(wire::CounterReply(12345678, 0x02));
    };
  };
  auto day = [&](TVM30& d, fake::Dispatcher& P) {
    std::string results;
    for (const Op& op : ops) results += std::string(op.Name) + ": " + op.Run(d) + "\n";
    results += drvtest::Fields(d);
    const void* self = &d;
    bool bound = P.LastReplyHandler.Data == self && P.LastLineSetupHandler.Data == self;
    return results + (bound ? "bound" : "handlers bound elsewhere");
  };

  drvtest::Rig plain;
  script(plain.Port);
  const std::string plainDay = day(plain.D, plain.Port);
  TracedRig traced;
  script(traced.Port);
  const std::string tracedDay = day(*traced.D, traced.Port);
  EXPECT_EQ(tracedDay, plainDay);
  EXPECT_EQ(traced.Port.Trace(), plain.Port.Trace());
  EXPECT_GT(traced.Written().size(), ops.size());
}

// Channels polled from threads of their own: the lines of each call are one block, whole and
// together whatever the other channels do, and each channel's blocks keep their order.
TEST(DriverTrace, EachCallsLinesStayTogetherWhileChannelsArePolledAtOnce) {
  TracedRig r;
  constexpr int kChannels = 6;
  constexpr int kPolls = 150;
  // The Nth reply of a channel has a volume of N hundredths, so no poll repeats another.
  std::array<std::atomic<int>, kChannels + 1> replies{};
  r.Port.Responder = [&](uint8_t Ch, uint8_t, uint8_t ReplyMax) {
    return ReplyMax == 0 ? fake::Answer{} : drvtest::Replies(wire::StatusReply10(0x0C, 23940, ++replies[Ch], 0x02));
  };
  r.PollFromThreads(kChannels, kPolls);
  r.D.reset();

  const Lines lines = r.Written();
  std::vector<int> polls(kChannels + 1, 0);
  std::size_t at = 0;
  for (; at + 4 <= lines.size() && !trace::IsRelease(lines[at]); at += 4) {
    trace::Call call;
    ASSERT_TRUE(trace::ReadCall(lines[at], call)) << lines[at];
    ASSERT_TRUE(call.Ch >= 1 && call.Ch <= kChannels) << lines[at];
    const int n = ++polls[call.Ch];
    const std::string ch = "ch0" + std::to_string(call.Ch) + " ";
    const Lines block = {ch + "call GetStatus(" + std::to_string(call.Ch) + ", 0, 0)",
                         ch + "< wait=50 max=255: " + portkit::Hex(wire::StatusReply10(0x0C, 23940, n, 0x02)),
                         ch + "poll status=D9 trailer=42 limit=0 volume=" + trace::Figure(n / 100.0) + " money=0",
                         ch + "ret GetStatus"};
    for (std::size_t i = 0; i < 4; ++i) ASSERT_EQ(trace::Body(lines[at + i]), block[i]) << "line " << at + i;
  }
  ASSERT_LT(at, lines.size());
  EXPECT_TRUE(trace::IsRelease(lines[at])) << lines[at];
  for (int ch = 1; ch <= kChannels; ++ch) EXPECT_EQ(polls[ch], kPolls) << "channel " << ch;
}

// The factories make the traced driver when the mode file's key asks for it, and the plain one
// otherwise; the variable, read at the same time, wins over the key (trace/TraceSettings.h).
TEST(DriverTrace, TheModeFileKeySwitchesTheTraceOnWhenADriverIsCreated) {
  drvtest::ScratchDir dir;
  drvtest::ModeFileSandbox box;
  fake::Dispatcher port;
  drvtest::ScopedPauseHook pauses([](uint32_t) {});
  const std::string file = dir.Path("from-key.log");
  std::unique_ptr<TVM30Driver> plain(vesk::NewDriver(nullptr, &port, nullptr));
  EXPECT_EQ(dynamic_cast<TTracedDriver*>(plain.get()), nullptr);
  plain.reset();
  box.Write("[VESK]\r\nTrace=" + file + "\r\n");
  std::unique_ptr<TVM30Driver> traced(vesk::NewDriver(nullptr, &port, nullptr));
  EXPECT_NE(dynamic_cast<TTracedDriver*>(traced.get()), nullptr);
  traced->Start(2, 0, 0);
  traced.reset();
  const Lines lines = drvtest::ScratchDir::Lines(file);
  EXPECT_TRUE(
      std::any_of(lines.begin(), lines.end(), [](const std::string& L) { return trace::Body(L) == "ch02 > 10"; }));
}

} // namespace
