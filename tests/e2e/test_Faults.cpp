// Faults of the line and of the dispenser, each with the driver's documented outcome, and with
// no channel left locked or started by mistake.
#include <string_view>
#include <thread>
#include <vector>

#include "tests/e2e/Scenario.h"

namespace e2e {
namespace {

using sim::Fault;

class Faults : public Scenario {
protected:
  // A channel with a filling under way, as the driver sees it.
  void StartFilling(int Ch, double Preset) {
    Prepare(Ch, 45.60);
    Driver->PresetVolume(Ch, 0, 0, 0, Preset);
    Driver->Start(Ch, 0, 0);
    PollUntilFilling(Ch);
  }

  // A channel at its preset, the driver counting the polls.
  void ReachPreset(int Ch, double Preset) {
    StartFilling(Ch, Preset);
    PollUntilAtPreset(Ch);
    Poll(Ch);
    Poll(Ch);
  }
};

void ReadCounter(TestDriver& D, int Ch) {
  double total, second;
  D.ReadTotalizer(Ch, 0, 0, &total, &second, 0, 0);
}

struct FailingCall {
  const char* Name;
  int After = 0; // exchanges of the operation that pass before the failing one
  std::string_view Message;
  void (*Op)(TestDriver& D, int Ch);
};

// Every operation that talks to the dispenser, failing at each of its exchanges in turn.
const FailingCall kFailingCalls[] = {
    {.Name = "Start", .Message = msg::kCantStart.view(), .Op = [](TestDriver& D, int Ch) { D.Start(Ch, 0, 0); }},
    {.Name = "Stop", .Message = msg::kCantStop.view(), .Op = [](TestDriver& D, int Ch) { D.Stop(Ch, 0, 0); }},
    {.Name = "Reset", .Message = msg::kCantReset.view(), .Op = [](TestDriver& D, int Ch) { D.Reset(Ch, 0, 0, 0); }},
    {.Name = "Reset, its stop",
     .Message = msg::kCantStop.view(),
     .Op = [](TestDriver& D, int Ch) { D.Reset(Ch, 0, 0, 1); }},
    {.Name = "Reset after its stop",
     .After = 1,
     .Message = msg::kCantReset.view(),
     .Op = [](TestDriver& D, int Ch) { D.Reset(Ch, 0, 0, 1); }},
    {.Name = "PresetVolume",
     .Message = msg::kCantPreset.view(),
     .Op = [](TestDriver& D, int Ch) { D.PresetVolume(Ch, 0, 0, 0, 12.34); }},
    {.Name = "PresetMoney",
     .Message = msg::kCantPreset.view(),
     .Op = [](TestDriver& D, int Ch) { D.PresetMoney(Ch, 0, 0, 0, 45.60); }},
    {.Name = "SetPrice, its reset",
     .Message = msg::kCantReset.view(),
     .Op = [](TestDriver& D, int Ch) { D.SetPrice(Ch, 0, 0, 0, 0, 45.60); }},
    {.Name = "SetPrice, the price",
     .After = 1,
     .Message = msg::kCantGetSost.view(),
     .Op = [](TestDriver& D, int Ch) { D.SetPrice(Ch, 0, 0, 0, 0, 45.60); }},
    {.Name = "SetPrice, its stop",
     .After = 2,
     .Message = msg::kCantStop.view(),
     .Op = [](TestDriver& D, int Ch) { D.SetPrice(Ch, 0, 0, 0, 0, 45.60); }},
    {.Name = "ReadTotalizer, first reset", .Message = msg::kCantReset.view(), .Op = ReadCounter},
    {.Name = "ReadTotalizer, request", .After = 1, .Message = msg::kCantReadCounter.view(), .Op = ReadCounter},
    {.Name = "ReadTotalizer, read", .After = 2, .Message = msg::kCantReadCounter.view(), .Op = ReadCounter},
    {.Name = "ReadTotalizer, closing reset", .After = 3, .Message = msg::kCantReset.view(), .Op = ReadCounter},
    {.Name = "GetStatus",
     .Message = msg::kCantGetSost.view(),
     .Op =
         [](TestDriver& D, int Ch) {
           DispenserStatus st{};
           D.GetStatus(static_cast<uint8_t>(Ch), 0, 0, &st);
         }},
    {.Name = "AttachChannel, its reset",
     .Message = msg::kCantReset.view(),
     .Op = [](TestDriver& D, int Ch) { D.AttachChannel(static_cast<uint8_t>(Ch)); }},
    {.Name = "AttachChannel, the mode",
     .After = 1,
     .Message = msg::kCantSetMode.view(),
     .Op = [](TestDriver& D, int Ch) { D.AttachChannel(static_cast<uint8_t>(Ch)); }},
};

// A dispenser that does not answer, or a line whose exchange raises: the operation raises its
// own message, nothing is left locked or started, and the same operation then succeeds.
class FailedExchanges : public Faults {
protected:
  void ExpectEachOperationFails(Fault Kind) {
    int ch = 0;
    for (const FailingCall& c : kFailingCalls) {
      ++ch;
      SCOPED_TRACE(std::string(c.Name) + " on channel " + std::to_string(ch));
      Prepare(ch, 45.60);
      Forecourt.Inject(ch, Kind, 1, c.After);
      EXPECT_EQ(SerialIOMessage([&] { c.Op(*Driver, ch); }), std::string(c.Message));
      EXPECT_EQ(Forecourt.Stats(ch).ShownOf(Kind), 1u);
      EXPECT_TRUE(LockFree(ch));
      EXPECT_EQ(View(ch).StartCommands, 0u);
      EXPECT_FALSE(Driver->Started[ch].Get());
      EXPECT_NO_THROW(c.Op(*Driver, ch));
    }
  }
};

TEST_F(FailedExchanges, NoReplyRaisesTheOperationsMessage) { ExpectEachOperationFails(Fault::NoReply); }

TEST_F(FailedExchanges, ExchangeThatRaisesGivesTheSameOutcome) { ExpectEachOperationFails(Fault::Throw); }

// A start that fails never starts the dispenser, and the driver does not count it as started.
TEST_F(Faults, FailedStartLeavesTheDispenserIdle) {
  constexpr int ch = 20;
  Prepare(ch, 45.60);
  Driver->PresetVolume(ch, 0, 0, 0, 5.00);
  Forecourt.Inject(ch, Fault::NoReply);
  EXPECT_EQ(SerialIOMessage([&] { Driver->Start(ch, 0, 0); }), msg::kCantStart.str());
  Clock.Advance(60000);
  EXPECT_EQ(View(ch).Now, sim::Phase::Idle);
  EXPECT_EQ(Poll(ch).StatusCode, kIdleOrHeld);
  EXPECT_FALSE(Driver->Started[ch].Get());
}

// A reply of 4 bytes or fewer is refused by the driver's handler and the poll fails; a longer
// short one is mapped by its state byte but carries no figures. Either way the figures stay.
TEST_F(Faults, ShortRepliesNeverMoveTheFigures) {
  constexpr int ch = 5;
  StartFilling(ch, 20.00);
  Forecourt.Inject(ch, Fault::Short, 40);
  int refused = 0, mapped = 0;
  for (int i = 0; i < 40; ++i) {
    Clock.Advance(kPollStep);
    const double volume = Driver->Volume[ch].Get();
    try {
      const uint8_t code = Poll(ch).StatusCode;
      ++mapped;
      EXPECT_TRUE(code == kFilling || code == kIdleOrHeld) << int(code);
    } catch (const ESerialIO& e) {
      ++refused;
      EXPECT_EQ(e.Message, msg::kCantGetSost.str());
    }
    EXPECT_EQ(Driver->Volume[ch].Get(), volume);
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(mapped, 0);
  EXPECT_EQ(Forecourt.Stats(ch).RepliesRejected, static_cast<uint32_t>(refused));
  EXPECT_TRUE(LockFree(ch));
  Poll(ch);
  EXPECT_EQ(Hundredths(Driver->Volume[ch].Get()), View(ch).Current.Volume);
}

// Garbage instead of replies: every poll either answers or raises the driver's own errors,
// nothing is left locked, nothing is started; once the line is clean the host resets the
// channel and the next filling agrees again.
TEST_F(Faults, GarbageRepliesEndInAKnownState) {
  constexpr int ch = 6;
  StartFilling(ch, 20.00);
  Forecourt.Inject(ch, Fault::Garbage, 300);
  int other = 0;
  for (int i = 0; i < 300; ++i) {
    Clock.Advance(kPollStep);
    try {
      Poll(ch);
    } catch (const ESerialIO& e) {
      EXPECT_TRUE(e.Message == msg::kCantGetSost.str() || e.Message == msg::kCantReset.str()) << e.Message;
    } catch (const ERangeError&) {
      // A trailer byte of 192 or more.
    } catch (...) {
      ++other;
    }
  }
  EXPECT_EQ(other, 0);
  EXPECT_EQ(Forecourt.Stats(ch).ShownOf(Fault::Garbage), 300u);
  EXPECT_TRUE(LockFree(ch));
  EXPECT_EQ(View(ch).StartCommands, 1u);

  Driver->Reset(ch, 0, 0, 0);
  EXPECT_EQ(View(ch).Now, sim::Phase::Idle);
  Driver->PresetVolume(ch, 0, 0, 0, 3.00);
  Driver->Start(ch, 0, 0);
  const uint32_t completed = View(ch).CompletedFillings;
  for (int i = 0; i < 1000 && View(ch).CompletedFillings == completed; ++i) {
    Poll(ch);
    Clock.Advance(kPollStep);
  }
  double volume, money;
  Driver->GetFilling(ch, 0, &volume, &money);
  EXPECT_EQ(Hundredths(volume), 300);
  EXPECT_EQ(Hundredths(money), 13680);
  EXPECT_EQ(View(ch).LastEnded.Volume, 300);
}

// While the link is down the poll reports 0xC0 and leaves everything alone: no figures, no hold
// counting, no reset, however long the dispenser sits at its preset. The line is set up again
// through the driver's handler, and the hold resumes where it was.
TEST_F(Faults, LinkDownFreezesThePoll) {
  constexpr int ch = 7;
  StartFilling(ch, 4.00);
  Clock.Advance(kPollStep);
  const double volume = Driver->Volume[ch].Get();
  Forecourt.Inject(ch, Fault::LinkDown);
  const DispenserStatus filling = Poll(ch);
  EXPECT_EQ(filling.StatusCode, kIdleOrHeld);
  EXPECT_EQ(filling.ReportedLimit, 0.0f);
  EXPECT_EQ(Driver->Volume[ch].Get(), volume);
  EXPECT_EQ(Driver->LinkState[ch].Get(), sim::wire::kLinkDown);

  PollUntilAtPreset(ch);
  Poll(ch);
  Poll(ch);
  const int32_t held = Driver->HoldCount[ch].Get();
  const uint32_t resets = View(ch).ResetCommands;
  ASSERT_GT(held, 0);
  Forecourt.Inject(ch, Fault::LinkDown, 200);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(Poll(ch).StatusCode, kIdleOrHeld);
  EXPECT_EQ(Driver->HoldCount[ch].Get(), held);
  EXPECT_EQ(View(ch).ResetCommands, resets);
  EXPECT_EQ(View(ch).Now, sim::Phase::Reached);

  const uint32_t configured = Forecourt.Stats(ch).LineConfigured;
  int polls = 0;
  while (polls < 100 && View(ch).Now == sim::Phase::Reached) {
    Poll(ch);
    ++polls;
  }
  EXPECT_EQ(polls, 72 - held);
  // One line setup through the driver's handler after each exchange the link was down for.
  EXPECT_EQ(Forecourt.Stats(ch).LineSetupsCalled, 201u);
  EXPECT_EQ(Forecourt.Stats(ch).LineConfigured, configured + 1);
  EXPECT_EQ(Driver->LinkState[ch].Get(), sim::wire::kLinkUp);
  EXPECT_EQ(Hundredths(Driver->Volume[ch].Get()), 400);
}

// A volume group with a digit above 9 is not decoded: the poll still reports filling, the
// figures wait for the next good reply.
TEST_F(Faults, NonDecimalDigitsAreNotDecoded) {
  constexpr int ch = 8;
  StartFilling(ch, 20.00);
  Clock.Advance(kPollStep);
  Poll(ch);
  const double volume = Driver->Volume[ch].Get();
  Clock.Advance(3000);
  Forecourt.Inject(ch, Fault::NonDecimal);
  EXPECT_EQ(Poll(ch).StatusCode, kFilling);
  EXPECT_EQ(Driver->Volume[ch].Get(), volume);
  EXPECT_EQ(Forecourt.Stats(ch).ShownOf(Fault::NonDecimal), 1u);
  EXPECT_EQ(Poll(ch).StatusCode, kFilling);
  EXPECT_EQ(Hundredths(Driver->Volume[ch].Get()), View(ch).Current.Volume);
  EXPECT_GT(Driver->Volume[ch].Get(), volume);
}

// A dispenser that ignores the driver's reset and stays at its preset: the driver resets once,
// then, no longer started, reports 0xD1 on every poll and never resets again. The host's own
// reset ends it.
TEST_F(Faults, DispenserStuckAtItsPresetIsResetOnceByTheDriver) {
  constexpr int ch = 10;
  ReachPreset(ch, 3.00);
  Forecourt.Inject(ch, Fault::StuckAtPreset);
  for (int i = 0; i < 100 && View(ch).ResetsAtPreset == 0; ++i) EXPECT_EQ(Poll(ch).StatusCode, kIdleOrHeld);
  sim::DispenserView v = View(ch);
  ASSERT_EQ(v.ResetsAtPreset, 1u);
  EXPECT_EQ(v.IgnoredResets, 1u);
  EXPECT_EQ(v.Now, sim::Phase::Reached);
  EXPECT_FALSE(Driver->Started[ch].Get());
  EXPECT_EQ(Driver->HoldCount[ch].Get(), 0);

  for (int i = 0; i < 200; ++i) EXPECT_EQ(Poll(ch).StatusCode, kStoppedWithFigures);
  EXPECT_EQ(View(ch).ResetCommands, v.ResetCommands);
  EXPECT_EQ(Driver->HoldCount[ch].Get(), 0);
  EXPECT_EQ(Hundredths(Driver->Volume[ch].Get()), 300);
  EXPECT_TRUE(LockFree(ch));

  Driver->Reset(ch, 0, 0, 0);
  EXPECT_EQ(View(ch).Now, sim::Phase::Idle);
  EXPECT_EQ(View(ch).LastEnded.Volume, 300);
  EXPECT_EQ(Poll(ch).StatusCode, kIdleOrHeld);
}

// The automatic reset itself fails: the poll raises the reset's message, the driver is no
// longer started and keeps its count, and from then on reports 0xD1 until the host resets.
TEST_F(Faults, FailedAutomaticResetLeavesTheHostToReset) {
  constexpr int ch = 11;
  ReachPreset(ch, 3.00);
  for (int i = 0; i < 100 && Driver->HoldCount[ch].Get() < 71; ++i) Poll(ch);
  ASSERT_EQ(Driver->HoldCount[ch].Get(), 71);
  Forecourt.Inject(ch, Fault::NoReply, 1, /*After=*/1); // the poll passes, its reset does not
  EXPECT_EQ(SerialIOMessage([&] { Poll(ch); }), msg::kCantReset.str());
  EXPECT_FALSE(Driver->Started[ch].Get());
  EXPECT_EQ(Driver->HoldCount[ch].Get(), 71);
  EXPECT_TRUE(LockFree(ch));
  EXPECT_EQ(View(ch).Now, sim::Phase::Reached);

  for (int i = 0; i < 100; ++i) EXPECT_EQ(Poll(ch).StatusCode, kStoppedWithFigures);
  EXPECT_EQ(View(ch).ResetsAtPreset, 0u);
  Driver->Reset(ch, 0, 0, 0);
  EXPECT_EQ(View(ch).Now, sim::Phase::Idle);
}

struct SoakResult {
  uint32_t HostStarts = 0; // Start calls that returned normally
  std::string Error;
};

// Eight channels, every fault at once, each channel run by a host that retries what fails.
// Whatever the faults did to the figures, the dispensers were started only by the host's own
// successful starts, no lock is left held, and every channel ends idle.
TEST_F(Faults, EveryFaultAtOnceOnEightChannels) {
  sim::FaultSettings faults;
  faults.Probability.fill(0.03);
  faults[Fault::StuckAtPreset] = 0.5;
  faults.Seed = 20261218;
  for (int ch = 1; ch <= 8; ++ch) Forecourt.SetFaults(ch, faults);

  auto host = [this](int Ch, SoakResult& R) {
    auto attempt = [&R](const std::function<void()>& Op) {
      for (int i = 0; i < 50; ++i) {
        try {
          Op();
          return true;
        } catch (const ESerialIO&) {
        } catch (const ERangeError&) {
        } catch (const std::exception& e) {
          R.Error = e.what();
          return false;
        }
      }
      return false;
    };
    attempt([&] { Driver->AttachChannel(static_cast<uint8_t>(Ch)); });
    attempt([&] { Driver->SetPrice(Ch, 0, 0, 0, 0, 45.60); });
    for (int filling = 0; filling < 5 && View(Ch).CompletedFillings == 0; ++filling) {
      attempt([&] { Driver->PresetVolume(Ch, 0, 0, 0, 2.00); });
      if (View(Ch).Now == sim::Phase::Idle && attempt([&] { Driver->Start(Ch, 0, 0); })) ++R.HostStarts;
      for (int i = 0; i < 400 && View(Ch).CompletedFillings == 0; ++i) {
        attempt([&] { Poll(Ch); });
        Clock.Advance(kPollStep);
        if (View(Ch).Now == sim::Phase::Idle) break;
      }
    }
    attempt([&] { Driver->Reset(Ch, 0, 0, 0); });
  };

  std::vector<SoakResult> results(8);
  std::vector<std::thread> threads;
  for (int ch = 1; ch <= 8; ++ch) threads.emplace_back(host, ch, std::ref(results[ch - 1]));
  for (std::thread& t : threads) t.join();

  Forecourt.SetFaults(sim::FaultSettings{});
  std::array<uint32_t, sim::kFaultKinds> shown{};
  for (int ch = 1; ch <= 8; ++ch) {
    SCOPED_TRACE("channel " + std::to_string(ch));
    EXPECT_EQ(results[ch - 1].Error, "");
    if (View(ch).Now != sim::Phase::Idle) Driver->Reset(ch, 0, 0, 0);
    const sim::DispenserView v = View(ch);
    EXPECT_EQ(v.Now, sim::Phase::Idle);
    EXPECT_EQ(v.StartCommands, results[ch - 1].HostStarts);
    EXPECT_EQ(v.RefusedCommands, 0u);
    EXPECT_TRUE(LockFree(ch));
    for (std::size_t k = 0; k < sim::kFaultKinds; ++k) shown[k] += Forecourt.Stats(ch).Shown[k];
  }
  for (std::size_t k = 0; k < sim::kFaultKinds; ++k) EXPECT_GT(shown[k], 0u) << sim::kFaultNames[k];
}

} // namespace
} // namespace e2e
