// A channel's state as the driver gives it to its trace and takes it back from a replay: a driver
// given another's state goes on exactly as that one does.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "driver/TracedDriver.h"
#include "sim/Replies.h"
#include "tests/support/DriverTest.h"
#include "trace/TraceLines.h"

namespace {

namespace wire = sim::wire;
using drvtest::Lines;

constexpr uint8_t kCh = 7;

// Polls the channel once with Reply; the record's codes and the host's figures after it.
std::string Poll(TVM30& D, fake::Dispatcher& Port, const std::vector<uint8_t>& Reply, uint8_t Link = 1) {
  Port.Push(drvtest::Replies(Reply, Link));
  DispenserStatus st{};
  D.GetStatus(kCh, 0, 0, &st);
  double volume = 0, money = 0;
  D.GetFilling(kCh, 0, &volume, &money);
  double avgMoney = 0;
  const double avg = D.GetAveragedFilling(kCh, 0, &avgMoney);
  return std::to_string(st.StatusCode) + "/" + std::to_string(st.TrailerCode) + " " + trace::Figure(volume) + " " +
         trace::Figure(money) + " avg " + trace::Figure(avg) + " aux " + trace::Figure(D.GetAuxReading(kCh, 0, 0)) +
         " link " + std::to_string(D.GetLinkState(kCh));
}

// A filling to a volume preset, stopped short of it; the driver's state then holds every kind of
// figure.
void Filling(TVM30& D, fake::Dispatcher& Port) {
  D.SetPrice(kCh, 0, 0, 0, 0, 45.60);
  D.PresetVolume(kCh, 0, 0, 0, 20);
  D.Start(kCh, 0, 0);
  Poll(D, Port, wire::StatusReply13(0x0E, 2000, 23940, 525, 0x02));
  Poll(D, Port, wire::AuxReply11(0x00, 745, 0x02));
  Poll(D, Port, wire::StatusReply10(0x08, 23940, 1999, 0x02));
}

TEST(ChannelState, ADriverGivenAnothersStateGoesOnAsThatOneDoes) {
  drvtest::Stage stage;
  auto first = std::make_unique<TestDriver>(nullptr, &stage.Port);
  Filling(*first, stage.Port);
  const ChannelState state = first->StateOf(kCh);
  EXPECT_EQ(trace::StateLine(kCh, state), "ch07 state price=45.6 volume=19.99 money=911.54 vlimit=20 avg=11.97 "
                                          "started=1 aux=0.745 reply=10");

  auto second = std::make_unique<TestDriver>(nullptr, &stage.Port);
  second->Restore(kCh, state);
  EXPECT_TRUE(second->StateOf(kCh) == state) << trace::StateLine(kCh, second->StateOf(kCh));
  first->Restore(kCh, state); // the second driver's creation cleared the library's reply lengths
  EXPECT_EQ(drvtest::Fields(*second), drvtest::Fields(*first));

  // The same calls from here on: the same results, the same exchanges and pauses, the same state.
  auto goOn = [&](TVM30& D) {
    stage.Port.ClearTrace();
    std::string seen;
    // Reached: held back 71 polls, then reset by the driver.
    for (int i = 0; i < 75; ++i) seen += Poll(D, stage.Port, wire::StatusReply10(0x08, 23940, 2000, 0x02)) + "\n";
    seen += Poll(D, stage.Port, wire::StatusReply10(0x0C, 23940, 5, 0x02), 0) + "\n";
    stage.Port.Log(seen);
    return stage.Port.Trace();
  };
  const Lines firstGoesOn = goOn(*first);
  EXPECT_EQ(goOn(*second), firstGoesOn);
  EXPECT_TRUE(second->StateOf(kCh) == first->StateOf(kCh)) << trace::StateLine(kCh, second->StateOf(kCh));
  EXPECT_EQ(drvtest::Fields(*second), drvtest::Fields(*first));
  const auto resets = std::count(firstGoesOn.begin(), firstGoesOn.end(), "ch07 > 30");
  EXPECT_EQ(resets, 1);
}

TEST(ChannelState, AChannelOffTheRangeIsRefusedAndNothingChanges) {
  drvtest::Rig r;
  ChannelState s;
  s.Price = 45.6;
  s.Hold = 3;
  const std::string before = drvtest::Fields(r.D);
  for (int ch : {0, 33, -1, 256}) {
    EXPECT_THROW(r.D.Restore(ch, s), ERangeError) << ch;
    EXPECT_THROW(r.D.StateOf(ch), ERangeError) << ch;
  }
  EXPECT_EQ(drvtest::Fields(r.D), before);
  EXPECT_TRUE(r.D.StateOf(1).Fresh());
  EXPECT_TRUE(r.D.StateOf(32).Fresh());
}

// The link lines of a traced driver follow the dispatcher's last answer: given back, a driver
// started in the middle of a trace writes them where the recorded driver did.
TEST(ChannelState, TheTracedDriversLastLinkAnswerIsPartOfIt) {
  drvtest::Stage stage;
  Lines written;
  trace::Settings settings;
  settings.Lines = [&](const std::string& Line) { written.push_back(std::string(trace::Body(Line))); };
  TTracedDriver recorded(nullptr, &stage.Port, nullptr, settings);
  stage.Port.Push(drvtest::Replies(wire::StatusReply10(0x00, 0, 0, 0x02), 0));
  DispenserStatus st{};
  recorded.GetStatus(kCh, 0, 0, &st);
  recorded.SetLinkState(kCh, 1); // the host's own: the dispatcher's answer stays 0
  const ChannelState state = recorded.StateOf(kCh);
  EXPECT_EQ(trace::StateLine(kCh, state), "ch07 state reply=10 line=0");

  drvtest::Stage other;
  TTracedDriver resumed(nullptr, &other.Port, nullptr, settings);
  resumed.Restore(kCh, state);
  EXPECT_TRUE(resumed.StateOf(kCh) == state);
  written.clear();
  for (uint8_t link : {uint8_t{0}, uint8_t{1}}) {
    other.Port.Push(drvtest::Replies(wire::StatusReply10(0x00, 0, 0, 0x02), link));
    resumed.GetStatus(kCh, 0, 0, &st);
  }
  const Lines links = [&] {
    Lines l;
    for (const std::string& w : written)
      if (w.find(" link ") != std::string::npos) l.push_back(w);
    return l;
  }();
  EXPECT_EQ(links, Lines{"ch07 link 1"});
}

} // namespace
