// The recording decorator between the driver and the forecourt: one line per exchange, with the
// simulated time, the channel, the direction and the bytes, and the driver works through it
// exactly as without it.
#include <algorithm>
#include <mutex>
#include <sstream>
#include <vector>

#include "sim/Recorder.h"
#include "tests/e2e/Scenario.h"

namespace e2e {
namespace {

class Trace : public Scenario {
protected:
  Trace() {
    // The driver of the fixture talks to the forecourt directly; this one goes through the recorder.
    Recorded = std::make_unique<TestDriver>(nullptr, &Recorder);
  }
  ~Trace() override { Recorded.reset(); }

  std::vector<std::string> Taken() {
    std::lock_guard<std::mutex> g(Mutex);
    return Lines;
  }

  std::mutex Mutex;
  std::vector<std::string> Lines;
  sim::RecordingDispatcher Recorder{Forecourt,
                                    [this](const std::string& Line) {
                                      std::lock_guard<std::mutex> g(Mutex);
                                      Lines.push_back(Line);
                                    },
                                    Clock};
  std::unique_ptr<TestDriver> Recorded;
};

// A day's start on channel 3, with the driver's pauses moving the clock: each line shows the
// time at which its exchange began.
TEST_F(Trace, OneLinePerExchangeWithTimeChannelDirectionAndBytes) {
  TestDriver& d = *Recorded;
  d.AttachChannel(3);
  d.SetPrice(3, 0, 0, 0, 0, 45.60);
  d.PresetVolume(3, 0, 0, 0, 12.34);
  d.Start(3, 0, 0);
  DispenserStatus st{};
  d.GetStatus(3, 0, 0, &st);
  EXPECT_EQ(st.StatusCode, kAuthorised);
  Forecourt.Inject(3, sim::Fault::NoReply);
  EXPECT_EQ(SerialIOMessage([&] { d.GetStatus(3, 0, 0, &st); }), msg::kCantGetSost.str());
  Forecourt.Inject(3, sim::Fault::Throw);
  EXPECT_EQ(SerialIOMessage([&] { d.Stop(3, 0, 0); }), msg::kCantStop.str());

  const std::vector<std::string> expected = {
      "        0.000 ch03 > 30",
      "        0.100 ch03 > 80",
      "        0.100 ch03 > 30",
      "        0.200 ch03 > D0 05 64 53 42",
      "        0.250 ch03 > 20",
      "        0.440 ch03 > 40 03 14 25 36 47",
      "        0.540 ch03 > 10",
      "        0.540 ch03 < wait=50 max=255: 03 02 00 00 00 00 00 10 01 07 45 00",
      "        0.540 ch03 < wait=50 max=255: -- rc=2",
      "        0.540 ch03 > 20 raised: simulated line fault on channel 3",
  };
  EXPECT_EQ(Taken(), expected);
}

// Reads show the reply as the driver's handler received it; a refused one carries its result.
TEST_F(Trace, ReadsShowTheReplyTheHandlerSaw) {
  TestDriver& d = *Recorded;
  d.SetPrice(4, 0, 0, 0, 0, 45.60);
  double total, second;
  d.ReadTotalizer(4, 0, 0, &total, &second, 0, 0);
  EXPECT_EQ(Hundredths(total), 1234567890);
  DispenserStatus st{};
  Forecourt.Inject(4, sim::Fault::Short, 1);
  try {
    d.GetStatus(4, 0, 0, &st);
  } catch (const ESerialIO&) {
  }
  const std::vector<std::string> lines = Taken();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "        0.490 ch04 < wait=50 max=255: 04 A0 00 12 34 56 78 90"),
            lines.end());
  const std::string& cut = lines.back();
  EXPECT_EQ(cut.rfind("        0.590 ch04 < wait=50 max=255: 04", 0), 0u) << cut;
  // A cut reply of 4 bytes or fewer is refused by the handler; the line then says so.
  std::istringstream words(cut.substr(cut.find(": ") + 2));
  std::size_t bytes = 0;
  for (std::string w; words >> w && w.rfind("rc=", 0) != 0;) ++bytes;
  EXPECT_EQ(cut.find(" rc=3") != std::string::npos, bytes <= 4) << cut;
}

} // namespace
} // namespace e2e
