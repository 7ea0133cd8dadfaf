// A filling day on the simulated forecourt: the driver's figures, the dispenser's and the
// totalizer's must agree to the hundredth, and the driver must end each filling by itself.
#include <algorithm>
#include <thread>
#include <vector>

#include "tests/e2e/Scenario.h"

namespace e2e {
namespace {

struct Day {
  int Ch;
  double Price;
  bool MoneyPreset = false; // else a volume preset
  double Preset;
  double Flow;            // litres per minute
  int64_t ExpectedVolume; // hundredths of a litre, worked out by hand
  int64_t ExpectedMoney;  // cents
};

// Volume presets stop at the preset as it travels (12.345 goes as 12.35); money presets at the
// first hundredth whose money reaches the preset.
constexpr Day kDays[] = {
    {.Ch = 1, .Price = 45.60, .Preset = 10.00, .Flow = 40, .ExpectedVolume = 1000, .ExpectedMoney = 45600},
    {.Ch = 2,
     .Price = 45.60,
     .MoneyPreset = true,
     .Preset = 500.00,
     .Flow = 40,
     .ExpectedVolume = 1097,
     .ExpectedMoney = 50023}, // 10.96 l would be 499.78
    {.Ch = 3, .Price = 52.35, .Preset = 12.345, .Flow = 35, .ExpectedVolume = 1235, .ExpectedMoney = 64652}, // 646.5225
    {.Ch = 4,
     .Price = 61.99,
     .MoneyPreset = true,
     .Preset = 100.00,
     .Flow = 50,
     .ExpectedVolume = 162,
     .ExpectedMoney = 10042}, // 1.61 l would be 99.80
    {.Ch = 5,
     .Price = 38.05,
     .Preset = 0.50,
     .Flow = 20,
     .ExpectedVolume = 50,
     .ExpectedMoney = 1903}, // 19.025, held just below the half
    {.Ch = 6,
     .Price = 99.99,
     .MoneyPreset = true,
     .Preset = 9999.99,
     .Flow = 120,
     .ExpectedVolume = 10001,
     .ExpectedMoney = 1000000}, // the largest money preset: 10000.00
    {.Ch = 7,
     .Price = 49.90,
     .Preset = 999.99,
     .Flow = 200,
     .ExpectedVolume = 99999,
     .ExpectedMoney = 4989950}, // the largest volume preset
    {.Ch = 8,
     .Price = 0.01,
     .MoneyPreset = true,
     .Preset = 0.05,
     .Flow = 10,
     .ExpectedVolume = 450,
     .ExpectedMoney = 5}, // the smallest price
};

struct Outcome {
  double Before = 0, After = 0, Volume = 0, Money = 0;
  int HeldPolls = 0;    // polls reported 0xC0 after the start
  int StoppedPolls = 0; // polls reported 0xD1
  std::string Error;
};

// A host's filling on one channel: price, counter, preset, start, then polls until the driver's
// own reset has ended the filling at the dispenser.
class FillingDay : public Scenario {
protected:
  Outcome Fill(const Day& D) {
    Outcome out;
    try {
      Prepare(D.Ch, D.Price);
      out.Before = Totalizer(D.Ch);
      if (D.MoneyPreset)
        Driver->PresetMoney(D.Ch, 0, 0, 0, D.Preset);
      else
        Driver->PresetVolume(D.Ch, 0, 0, 0, D.Preset);
      const uint32_t completed = View(D.Ch).CompletedFillings;
      Driver->Start(D.Ch, 0, 0);
      for (int i = 0; i < 200000 && View(D.Ch).CompletedFillings == completed; ++i) {
        const uint8_t code = Poll(D.Ch).StatusCode;
        out.HeldPolls += code == kIdleOrHeld;
        out.StoppedPolls += code == kStoppedWithFigures;
        Clock.Advance(kPollStep);
      }
      Driver->GetFilling(D.Ch, 0, &out.Volume, &out.Money);
      out.After = Totalizer(D.Ch);
    } catch (const std::exception& e) {
      out.Error = e.what();
    }
    return out;
  }

  void Configure(int Ch, double Flow, uint8_t Nozzle = 1) {
    sim::DispenserSettings s = Pump(Ch).Settings();
    s.FlowLitresPerMinute = Flow;
    s.Nozzle = Nozzle;
    Pump(Ch).Configure(s);
  }

  // What every channel's line must have seen by the end of a clean day.
  void ExpectCleanLine(int Ch) {
    const sim::LineStats line = Forecourt.Stats(Ch);
    EXPECT_GE(line.LineConfigured, 1u) << "channel " << Ch;
    EXPECT_EQ(line.BadLineConfig, 0u) << "channel " << Ch;
    EXPECT_EQ(line.ChannelMismatch, 0u) << "channel " << Ch;
    EXPECT_EQ(line.RepliesRejected, 0u) << "channel " << Ch;
    EXPECT_EQ(View(Ch).RefusedCommands, 0u) << "channel " << Ch;
    EXPECT_TRUE(LockFree(Ch)) << "channel " << Ch;
  }
};

// Eight channels at once, each polled from its own thread, to volume and money presets.
TEST_F(FillingDay, EightChannelsAgreeToTheHundredth) {
  for (const Day& d : kDays) Configure(d.Ch, d.Flow);
  std::vector<Outcome> outcomes(std::size(kDays));
  sim::ManualClock times[std::size(kDays)];
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < std::size(kDays); ++i)
    threads.emplace_back([this, i, &outcomes, &times] {
      ChannelTime own(times[i]);
      outcomes[i] = Fill(kDays[i]);
    });
  for (std::thread& t : threads) t.join();

  for (std::size_t i = 0; i < std::size(kDays); ++i) {
    const Day& d = kDays[i];
    const Outcome& o = outcomes[i];
    SCOPED_TRACE("channel " + std::to_string(d.Ch));
    ChannelTime own(times[i]);
    ASSERT_EQ(o.Error, "");
    const sim::DispenserView v = View(d.Ch);
    EXPECT_TRUE(v.LastEnded.ReachedPreset);
    EXPECT_EQ(v.LastEnded.Volume, d.ExpectedVolume);
    EXPECT_EQ(v.LastEnded.Money, d.ExpectedMoney);
    EXPECT_EQ(Hundredths(o.Volume), d.ExpectedVolume);
    EXPECT_EQ(Hundredths(o.Money), d.ExpectedMoney);
    EXPECT_EQ(Hundredths(o.After) - Hundredths(o.Before), d.ExpectedVolume);
    // One poll at the preset may still judge by the reading before it (0xD1); then 71 polls
    // count and the 72nd resets.
    EXPECT_EQ(o.HeldPolls, 72);
    EXPECT_LE(o.StoppedPolls, 1);
    EXPECT_EQ(v.Now, sim::Phase::Idle);
    EXPECT_EQ(v.StartCommands, 1u);
    EXPECT_EQ(v.ResetsAtPreset, 1u);
    EXPECT_EQ(Driver->HoldCount[d.Ch].Get(), 0);
    EXPECT_FALSE(Driver->Started[d.Ch].Get());
    ExpectCleanLine(d.Ch);
  }
}

// The automatic reset puts the hold counter back to 0, so the next filling of the channel is
// held exactly as long, and the counter keeps adding up.
TEST_F(FillingDay, SecondFillingOfAChannelIsHeldAsLongAsTheFirst) {
  const Day first{.Ch = 5, .Price = 45.60, .Preset = 2.00, .Flow = 40, .ExpectedVolume = 200, .ExpectedMoney = 9120};
  const Day second{.Ch = 5,
                   .Price = 45.60,
                   .MoneyPreset = true,
                   .Preset = 50.00,
                   .Flow = 40,
                   .ExpectedVolume = 110,
                   .ExpectedMoney = 5016};
  const Outcome a = Fill(first);
  const Outcome b = Fill(second);
  ASSERT_EQ(a.Error, "");
  ASSERT_EQ(b.Error, "");
  EXPECT_EQ(a.HeldPolls, 72);
  EXPECT_EQ(b.HeldPolls, 72);
  EXPECT_EQ(Hundredths(b.Volume), 110);
  EXPECT_EQ(Hundredths(b.Money), 5016);
  EXPECT_EQ(Hundredths(b.After) - Hundredths(a.Before), 310);
  EXPECT_EQ(View(5).CompletedFillings, 2u);
}

// Without a preset the dispenser uses the 10-byte layout; stopped by the host, the filling
// counts as reached (both limits are 0) and the driver ends it after the same hold. Idle and
// authorised replies carry the auxiliary reading and the nozzle in the trailer byte.
TEST_F(FillingDay, FillingWithoutPresetStoppedByTheHost) {
  constexpr int ch = 9;
  Configure(ch, 30, /*Nozzle=*/2);
  Prepare(ch, 45.60);
  EXPECT_DOUBLE_EQ(Driver->GetAuxReading(ch, 0, 0), -1.0);
  DispenserStatus idle = Poll(ch);
  EXPECT_EQ(idle.StatusCode, kIdleOrHeld);
  EXPECT_EQ(idle.TrailerCode, 0x42);
  EXPECT_DOUBLE_EQ(Driver->GetAuxReading(ch, 0, 0), 0.745);

  Driver->Start(ch, 0, 0);
  EXPECT_EQ(Poll(ch).StatusCode, kAuthorised);
  PollUntilFilling(ch);
  Clock.Advance(10000); // 5.00 l more
  const DispenserStatus filling = Poll(ch);
  EXPECT_EQ(filling.StatusCode, kFilling);
  EXPECT_EQ(filling.ReportedLimit, 0.0f);
  EXPECT_TRUE(Driver->Stop(ch, 0, 0));
  const int64_t stopped = View(ch).Current.Volume;
  EXPECT_EQ(View(ch).Now, sim::Phase::Stopped);

  int held = 0;
  for (int i = 0; i < 200 && View(ch).Now == sim::Phase::Stopped; ++i) {
    held += Poll(ch).StatusCode == kIdleOrHeld;
    Clock.Advance(kPollStep);
  }
  EXPECT_EQ(held, 72);
  double volume, money;
  Driver->GetFilling(ch, 0, &volume, &money);
  EXPECT_EQ(Hundredths(volume), stopped);
  EXPECT_EQ(Hundredths(money), sim::MoneyOf(stopped, 4560));
  EXPECT_EQ(View(ch).LastEnded.Volume, stopped);
  ExpectCleanLine(ch);
}

// The limit group reaches the host as ReportedLimit, in litres for both kinds of preset.
TEST_F(FillingDay, ReportedLimitIsInLitres) {
  struct Case {
    int Ch;
    bool MoneyPreset = false;
    double Preset;
    float Litres;
  };
  const Case cases[] = {{.Ch = 10, .Preset = 20.00, .Litres = 20.0f},
                        {.Ch = 11, .MoneyPreset = true, .Preset = 912.00, .Litres = 20.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE("channel " + std::to_string(c.Ch));
    Prepare(c.Ch, 45.60);
    if (c.MoneyPreset)
      Driver->PresetMoney(c.Ch, 0, 0, 0, c.Preset);
    else
      Driver->PresetVolume(c.Ch, 0, 0, 0, c.Preset);
    Driver->Start(c.Ch, 0, 0);
    PollUntilFilling(c.Ch);
    Clock.Advance(kPollStep);
    const DispenserStatus st = Poll(c.Ch);
    EXPECT_EQ(st.StatusCode, kFilling);
    EXPECT_FLOAT_EQ(st.ReportedLimit, c.Litres);
  }
}

} // namespace
} // namespace e2e
