// Several host threads on one driver: polls, presets, prices, figures and resets on the same and
// on different channels. Run under ThreadSanitizer this shows the driver free of data races;
// everywhere it shows that exchanges on one channel never overlap and that every lock ends free.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "sim/Replies.h"
#include "tests/support/DriverTest.h"

namespace {

namespace wire = sim::wire;

constexpr int kThreads = 6;
constexpr int kRounds = 150;

// Replies that the threads' polls and totalizer reads see, in turn: filling figures with and
// without the limit group, an auxiliary reading, the totalizer, a state that resets at once,
// and now and then a failed exchange.
fake::Answer Respond(uint32_t N, uint8_t ReplyMax) {
  fake::Answer a;
  if (N % 23 == 7) {
    a.Result = 1;
    return a;
  }
  if (ReplyMax == 0) return a;
  const int digit = static_cast<int>(N % 10);
  switch (N % 5) {
  case 0:
    a.Reply = wire::StatusReply10(0x0C, 23940, digit * 1000 + 25, 0x02);
    break;
  case 1:
    a.Reply = wire::StatusReply13(0x0F, 91200, 23940, 500 + digit, 0x00);
    break;
  case 2:
    a.Reply = wire::AuxReply11(0x01, 745, 0x02);
    break;
  case 3:
    a.Reply = wire::CounterReply(12345678);
    break;
  default:
    a.Reply = wire::StatusReply10(0x08, 0, 1, 0x00);
    break;
  }
  return a;
}

TEST(Concurrency, ThreadsOnSharedAndSeparateChannelsLeaveEveryLockFree) {
  drvtest::Stage stage;
  fake::Dispatcher& port = stage.Port;
  std::atomic<uint32_t> exchanges{0};
  port.Responder = [&](uint8_t, uint8_t, uint8_t ReplyMax) { return Respond(exchanges++, ReplyMax); };
  // Widens the window in which a second exchange on the same channel would overlap.
  port.DuringExchange = [](uint8_t) { std::this_thread::yield(); };
  port.TraceReplyStates = false;
  TestDriver d(nullptr, &port);

  std::atomic<int> serialErrors{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Threads 0-3 share channels 1 and 2; threads 4 and 5 have channels 7 and 8 to themselves.
      const int shared = 1 + t % 2;
      const int own = t < 4 ? shared : 3 + t;
      for (int i = 0; i < kRounds; ++i) {
        const int ch = i % 2 ? shared : own;
        try {
          DispenserStatus s{};
          double a = 0, b = 0;
          switch ((i + t) % 8) {
          case 0:
            d.GetStatus(static_cast<uint8_t>(ch), 0, 0, &s);
            break;
          case 1:
            d.PresetVolume(ch, 0, 0, 0, 10.0 + i);
            break;
          case 2:
            d.GetFilling(ch, 0, &a, &b);
            break;
          case 3:
            d.Reset(ch, 0, 1, static_cast<uint8_t>(i % 2));
            break;
          case 4:
            d.GetStatusWord(static_cast<uint8_t>(ch), 0);
            break;
          case 5:
            d.SetPrice(ch, 0, 0, 0, 0, 45.60);
            break;
          case 6:
            d.GetAveragedFilling(ch, 0, &a);
            d.GetAuxReading(static_cast<uint8_t>(ch), 0, 0);
            d.SetLinkState(static_cast<uint8_t>(ch), d.GetLinkState(static_cast<uint8_t>(ch)));
            break;
          default:
            d.Start(ch, 0, 0);
            d.ReadTotalizer(ch, 0, 0, &a, &b, 0, 0);
            break;
          }
        } catch (const ESerialIO&) {
          ++serialErrors;
        } catch (const ERangeError&) {
          // A poll may meet a reply whose trailer does not fit; that is the host's error.
        }
      }
    });
  }
  for (auto& th : threads) th.join();

  EXPECT_EQ(port.MaxOverlap(), 1) << "two exchanges ran at once on one channel";
  EXPECT_GT(serialErrors.load(), 0) << "the failure paths were not exercised";
  EXPECT_EQ(drvtest::HeldLocks(d), "");
  for (const int ch : {1, 2, 7, 8}) {
    EXPECT_TRUE(std::isfinite(d.Volume[ch].Get())) << ch;
    EXPECT_TRUE(std::isfinite(d.Money[ch].Get())) << ch;
    EXPECT_TRUE(std::isfinite(d.AvgVolume[ch].Get())) << ch;
  }
}

} // namespace
