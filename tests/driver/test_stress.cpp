// Stress: many host threads running every operation of the table on overlapping channels of two
// drivers that use the same channel numbers, each on its own simulated line with faults on, while
// a third driver is created and released again and again. Bounded by an iteration count and
// guarded by a watchdog that ends the program when it stops making progress (a deadlock). Run
// under ThreadSanitizer and AddressSanitizer it shows the driver free of races and memory faults.
//
// Beside it, the reply length that all drivers share, at the exact moments that matter: a driver
// created while another's poll is in its exchange, and two drivers polling one channel number.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sim/Forecourt.h"
#include "sim/Replies.h"
#include "tests/support/DriverTest.h"
#include "tests/support/PauseClock.h"
#include "tests/support/PauseHook.h"

namespace {

using namespace std::chrono_literals;

// Ends the program when the guarded code has not finished within the limit: a deadlocked test
// would otherwise hang until CTest kills it, with nothing said.
class Watchdog {
public:
  Watchdog(std::chrono::seconds Limit, std::function<std::string()> Progress)
      : Thread([this, Limit, Progress = std::move(Progress)] {
          std::unique_lock<std::mutex> lock(Mutex);
          if (!Done.wait_for(lock, Limit, [this] { return Finished; })) {
            std::fprintf(stderr, "stress: not finished after %lld s, a deadlock? %s\n",
                         static_cast<long long>(Limit.count()), Progress().c_str());
            std::fflush(stderr);
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(Mutex);
      Finished = true;
    }
    Done.notify_all();
    Thread.join();
  }

private:
  std::mutex Mutex;
  std::condition_variable Done;
  bool Finished = false;
  std::thread Thread;
};

sim::DispenserSettings Quick() {
  sim::DispenserSettings s;
  s.FlowLitresPerMinute = 600.0;
  s.NozzleDelayMs = 100;
  s.Nozzle = 2; // trailer code 0x42: a reply read at the wrong length shows
  return s;
}

sim::FaultSettings Faulty(uint64_t Seed) {
  sim::FaultSettings f;
  f.Seed = Seed;
  for (double& p : f.Probability) p = 0.03;
  return f;
}

// One line: its simulated forecourt and the driver on it.
struct Line {
  explicit Line(const sim::Clock& Clock, sim::DispenserSettings Settings = Quick()) : Forecourt(Clock, Settings) {}
  sim::Forecourt Forecourt;
  std::unique_ptr<TestDriver> Driver = std::make_unique<TestDriver>(nullptr, &Forecourt);
};

// Outcomes the host must expect under faults.
struct Tally {
  std::atomic<long> Ops{0};
  std::atomic<long> SerialErrors{0};
  std::atomic<long> RangeErrors{0};
  std::atomic<long> Unexpected{0};
};

// One operation of the table, picked by Op, on channel Ch. The menu installation needs a host
// menu and is left out.
void RunOperation(TestDriver& D, int Op, int Ch, std::mt19937& Random) {
  const auto ch = static_cast<uint8_t>(Ch);
  uint8_t name[256];
  DispenserStatus status{};
  ShortStatus shortStatus{};
  double a = 0;
  double b = 0;
  int32_t value = 0;
  switch (Op) {
  case 0:
    try {
      D.Abstract0();
    } catch (const EAbstractError&) {
    }
    break;
  case 1:
    D.GetProtocolName(name);
    break;
  case 2:
    D.SetLinkState(ch, D.GetLinkState(ch));
    break;
  case 3:
    D.Stop(Ch, 0, 1);
    break;
  case 4:
    (void)D.QueryOption(0);
    break;
  case 5:
    D.GetFilling(Ch, 0, &a, &b);
    break;
  case 6:
    D.ReadTotalizer(Ch, 0, 0, &a, &b, 0, 0);
    break;
  case 7:
    D.Reserved8(0, 0, 0, 0, 0, 0, 0);
    break;
  case 8:
    (void)D.GetAveragedFilling(Ch, 0, &a);
    break;
  case 9:
    (void)D.GetStatusWord(ch, 0);
    break;
  case 10:
    D.SetPrice(Ch, 0, 0, 0, 0, 10.0 + static_cast<double>(Random() % 9000) / 100.0);
    break;
  case 11:
    D.Reserved12(0, 0, 0);
    break;
  case 12:
    D.PresetVolume(Ch, 0, 0, 0, 1.0 + static_cast<double>(Random() % 2000) / 100.0);
    break;
  case 13:
    D.PresetMoney(Ch, 0, 0, 0, 10.0 + static_cast<double>(Random() % 50000) / 100.0);
    break;
  case 14:
    D.Start(Ch, 0, 0);
    break;
  case 15:
    D.AttachChannel(ch);
    break;
  case 16:
    (void)D.Reserved17(0, 0, 0);
    break;
  case 17:
    D.SetSetting(Ch, 0, 111, static_cast<int32_t>(Random() % 3));
    break;
  case 18:
    D.StartEx(Ch, 0, 0, 0);
    break;
  case 19:
    (void)D.GetCapability(static_cast<int32_t>(Random() % 16), &value);
    break;
  case 20:
    D.GetShortStatus(ch, 0, 0, &shortStatus);
    break;
  case 21:
    (void)D.StopEx(Ch, 0, 0, 1);
    break;
  case 22:
    D.Reset(Ch, 0, 1, static_cast<uint8_t>(Random() % 2));
    break;
  case 23:
    D.RestoreMode(Ch, 0);
    break;
  case 24:
    D.ClearMode(Ch, 0);
    break;
  case 25:
    D.Reserved28(0, 0, 0, 0, 0);
    break;
  case 26:
    (void)D.GetAuxReading(ch, 0, 0);
    break;
  default:
    D.GetStatus(ch, 0, 0, &status);
    break;
  }
}
constexpr int kOperations = 28;

class Stress : public ::testing::Test {
protected:
  drvtest::ModeFileSandbox Box;
  // Simulated time moves with the driver's pauses, so nothing sleeps for real.
  drvtest::PauseClock Clock;
  drvtest::ScopedPauseHook PausesMoveTheClock{[this](uint32_t Ms) { Clock.Advance(Ms); }};
  // The drivers' closing commands pause too: the lines go first, while the clock still runs.
  std::vector<std::unique_ptr<Line>> Lines;

  // With the faults off, one reset brings every channel back to idle, on both sides of the line.
  void ExpectEveryChannelBackToIdleOnceTheFaultsAreOff(int Channels) {
    for (int l = 0; l < 2; ++l) {
      Lines[l]->Forecourt.SetFaults(sim::FaultSettings{});
      TestDriver& d = *Lines[l]->Driver;
      for (int ch = 1; ch <= Channels; ++ch) {
        SCOPED_TRACE("driver " + std::to_string(l) + ", channel " + std::to_string(ch));
        d.SetLinkState(static_cast<uint8_t>(ch), 1);
        EXPECT_NO_THROW(d.Reset(ch, 0, 1, 1));
        DispenserStatus st{};
        EXPECT_NO_THROW(d.GetStatus(static_cast<uint8_t>(ch), 0, 0, &st));
        EXPECT_EQ(st.StatusCode, 0xC0);
        EXPECT_FALSE(d.Started[ch].Get());
        EXPECT_EQ(Lines[l]->Forecourt.At(ch).View().Now, sim::Phase::Idle);
      }
      EXPECT_EQ(drvtest::HeldLocks(d), "");
    }
  }
};

TEST_F(Stress, EveryOperationOnSharedChannelsOfTwoDriversWithFaultsAndDriversCreatedMeanwhile) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  constexpr int kChannels = 6;
  for (int i = 0; i < 3; ++i) Lines.push_back(std::make_unique<Line>(Clock));
  Lines[0]->Forecourt.SetFaults(Faulty(11));
  Lines[1]->Forecourt.SetFaults(Faulty(12));

  Tally tally;
  std::atomic<int> running{kThreads + 1};
  std::atomic<long> created{0};
  Watchdog watchdog(60s, [&] {
    return std::to_string(running.load()) + " threads still running, " + std::to_string(tally.Ops.load()) +
           " operations done";
  });

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(1000 + t));
      // Threads alternate between the two drivers; neighbours share channels.
      TestDriver& d = *Lines[t % 2]->Driver;
      for (int i = 0; i < kRounds; ++i) {
        const int ch = 1 + static_cast<int>((t / 2 + random() % 3) % kChannels);
        const int op = random() % 3 == 0 ? kOperations - 1 : static_cast<int>(random() % kOperations);
        try {
          RunOperation(d, op, ch, random);
        } catch (const ESerialIO&) {
          ++tally.SerialErrors;
        } catch (const ERangeError&) {
          ++tally.RangeErrors; // a garbage or cut reply whose trailer does not fit
        } catch (...) {
          ++tally.Unexpected;
        }
        ++tally.Ops;
        Clock.Advance(50);
      }
      --running;
    });
  }
  // The third driver, on a line of its own, comes and goes while the others work.
  threads.emplace_back([&] {
    while (running.load() > 1) {
      auto third = std::make_unique<TestDriver>(nullptr, &Lines[2]->Forecourt);
      DispenserStatus st{};
      third->GetStatus(1, 0, 0, &st);
      third.reset();
      ++created;
    }
    --running;
  });
  for (auto& th : threads) th.join();

  EXPECT_EQ(tally.Unexpected.load(), 0);
  EXPECT_GT(tally.SerialErrors.load(), 0) << "the faults did not show";
  EXPECT_GT(created.load(), 0);
  for (int l = 0; l < 2; ++l) {
    SCOPED_TRACE("driver " + std::to_string(l));
    TestDriver& d = *Lines[l]->Driver;
    EXPECT_EQ(drvtest::HeldLocks(d), "");
    for (int ch = 1; ch <= kChannels; ++ch) {
      EXPECT_EQ(Lines[l]->Forecourt.Stats(ch).ChannelMismatch, 0u) << ch;
      EXPECT_EQ(Lines[l]->Forecourt.Stats(ch).BadLineConfig, 0u) << ch;
    }
  }

  ExpectEveryChannelBackToIdleOnceTheFaultsAreOff(kChannels);
}

// Faults off: no poll of the two live drivers may fail or read its reply at the wrong length
// because a third driver is being created (which clears the shared reply lengths), or because the
// other live driver is polling the same channel number on its own line meanwhile. The two lines'
// replies differ in length (11 bytes idle, 10 bytes filling), so a length taken from the other
// line shows in the trailer code.
TEST_F(Stress, PollsOfLiveDriversKeepTheirRepliesWhileDriversAreCreatedAndTheOtherPolls) {
  constexpr int kPollers = 4;
  constexpr int kPolls = 20000;
  Lines.push_back(std::make_unique<Line>(Clock));
  sim::DispenserSettings filling = Quick();
  filling.NozzleDelayMs = 0;
  filling.FlowLitresPerMinute = 0.0001; // fills for ever
  Lines.push_back(std::make_unique<Line>(Clock, filling));
  Lines.push_back(std::make_unique<Line>(Clock));
  for (int ch = 1; ch <= 4; ++ch) Lines[1]->Driver->Start(ch, 0, 0);
  const uint8_t expectedStatus[2] = {0xC0, 0xD9};

  std::atomic<int> running{kPollers};
  std::atomic<long> polls{0};
  std::atomic<long> failed{0};
  std::atomic<long> created{0};
  std::mutex firstMutex;
  std::string first;
  Watchdog watchdog(60s, [&] { return std::to_string(polls.load()) + " polls done"; });

  std::vector<std::thread> threads;
  for (int t = 0; t < kPollers; ++t) {
    threads.emplace_back([&, t] {
      const int line = t % 2;
      TestDriver& d = *Lines[line]->Driver;
      for (int i = 0; i < kPolls; ++i) {
        const auto ch = static_cast<uint8_t>(1 + i % 4);
        DispenserStatus st{};
        std::string what;
        try {
          d.GetStatus(ch, 0, 0, &st);
          // The nozzle (2) is the trailer byte of both replies: trailer code 0x42.
          if (st.StatusCode != expectedStatus[line] || st.TrailerCode != 0x42)
            what = "record " + std::to_string(st.StatusCode) + "/" + std::to_string(st.TrailerCode);
        } catch (const std::exception& e) {
          what = e.what();
        }
        if (!what.empty()) {
          ++failed;
          std::lock_guard<std::mutex> g(firstMutex);
          if (first.empty()) first = "driver " + std::to_string(line) + ", channel " + std::to_string(ch) + ": " + what;
        }
        ++polls;
      }
      --running;
    });
  }
  threads.emplace_back([&] {
    while (running.load() > 0) {
      TestDriver third(nullptr, &Lines[2]->Forecourt);
      ++created;
    }
  });
  for (auto& th : threads) th.join();

  EXPECT_GT(created.load(), 0);
  EXPECT_EQ(failed.load(), 0) << "first: " << first;
}

// A dispatcher that lets the test act right after an exchange has returned, before the driver
// has taken the reply's length: the moment in which another driver's work can reach it.
class AfterExchange : public fake::Dispatcher {
public:
  std::function<void()> Then;
  uint8_t VESK_CALL QueryLinkState(uint8_t Ch) override {
    if (auto then = std::exchange(Then, nullptr)) then();
    return fake::Dispatcher::QueryLinkState(Ch);
  }
};

const std::vector<uint8_t> kFilling10 = sim::wire::StatusReply10(0x0C, 23940, 525, 0x02);

TEST(SharedReplyLength, ADriverCreatedDuringAPollsExchangeLeavesThePollItsReply) {
  drvtest::ModeFileSandbox box;
  AfterExchange port;
  drvtest::RecordedPauses pauses(port);
  TestDriver d(nullptr, &port);
  d.Price[5].Set(45.60);
  port.Push(drvtest::Replies(kFilling10));
  port.Then = [] {
    fake::Dispatcher other;
    TestDriver created(nullptr, &other);
  };
  DispenserStatus st{};
  ASSERT_NO_THROW(d.GetStatus(5, 0, 0, &st));
  EXPECT_EQ(st.StatusCode, 0xD9);
  EXPECT_EQ(st.TrailerCode, 0x42);
  EXPECT_DOUBLE_EQ(d.Volume[5].Get(), 5.25);

  // The totalizer's read likewise keeps its 8 bytes.
  port.Script({fake::Answer{}, fake::Answer{}, drvtest::Replies(sim::wire::CounterReply(12345678))});
  int exchanges = 0;
  port.DuringExchange = [&](uint8_t) {
    if (++exchanges == 3)
      port.Then = [] {
        fake::Dispatcher other;
        TestDriver created(nullptr, &other);
      };
  };
  double total = 0;
  double second = 1;
  ASSERT_NO_THROW(d.ReadTotalizer(5, 0, 0, &total, &second, 0, 0));
  EXPECT_DOUBLE_EQ(total, 123456.78);
}

// Two live drivers, each on its own line, poll the same channel number: the second one's reply
// (of length 0, which its own poll refuses) arrives while the first one's poll has not yet taken
// its length.
TEST(SharedReplyLength, TwoDriversPollingOneChannelNumberEachKeepTheirOwnLength) {
  drvtest::ModeFileSandbox box;
  AfterExchange lineA;
  drvtest::RecordedPauses pauses(lineA);
  TestDriver a(nullptr, &lineA);
  fake::Dispatcher lineB;
  TestDriver b(nullptr, &lineB);
  lineA.Push(drvtest::Replies(kFilling10));
  fake::Answer empty;
  empty.Reply = {};
  empty.Length = 0;
  lineB.Push(empty);
  lineA.Then = [&] {
    DispenserStatus other{};
    EXPECT_THROW(b.GetStatus(5, 0, 0, &other), ERangeError);
  };
  DispenserStatus st{};
  ASSERT_NO_THROW(a.GetStatus(5, 0, 0, &st));
  EXPECT_EQ(st.StatusCode, 0xD9);
  EXPECT_EQ(st.TrailerCode, 0x42);
}

} // namespace
