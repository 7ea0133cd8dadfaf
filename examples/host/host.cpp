// An example host: a host's code above the driver, run against the simulated dispenser instead
// of a serial line. One channel from attachment to the counter: attach, price, preset, start,
// poll until the filling has ended, read the counter, release. It prints the driver's figures
// beside the dispenser's own and exits 0 only when they agree.
//
//   host [--trace FILE]    FILE gets every exchange in the trace format ("-": stderr)
//
// The same source builds on Linux against libVESK.so and with mingw-w64 against VESK.dll: the
// factory GetVM30 is linked, not looked up.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "sim/Clock.h"
#include "sim/Forecourt.h"
#include "sim/Recorder.h"
#include "vesk/Text.h"
#include "vesk/VM30.h"
#include "vesk/Version.h"

namespace {

constexpr int kChannel = 3;
constexpr double kPrice = 45.60;          // per litre
constexpr double kPreset = 12.34;         // litres
constexpr int64_t kCounterStart = 123456; // the dispenser's counter at the start: 1234.56 l
constexpr int64_t kPollMs = 250;          // dispenser time between two polls
constexpr int kMaxPolls = 1000;

struct Figures {
  int64_t Volume = 0;  // hundredths of a litre
  int64_t Money = 0;   // hundredths
  int64_t Counter = 0; // hundredths of a litre
};

// The driver's figures are whole hundredths.
int64_t Hundredths(double Value) { return std::llround(Value * 100.0); }

// The host's side of one filling, as a fuel-station application does it.
Figures FillOnce(TVM30& Driver, sim::ManualClock& Clock) {
  Driver.AttachChannel(kChannel); // line setup; reset, then the stored mode
  Driver.SetPrice(kChannel, 0, 0, 0, 0, kPrice);
  Driver.PresetVolume(kChannel, 0, 0, 0, kPreset);
  Driver.Start(kChannel, 0, 0);

  double volume = 0, money = 0;
  for (int poll = 0;; ++poll) {
    if (poll == kMaxPolls) throw std::runtime_error("the filling did not end");
    // The simulated dispenser fills by its clock: no real time passes between two polls.
    Clock.Advance(kPollMs);
    DispenserStatus st{};
    try {
      Driver.GetStatus(kChannel, 0, 0, &st);
    } catch (const ESerialIO& e) {
      std::printf("poll: %s\n", vesk::Cp1251ToUtf8(e.Message).c_str());
      continue;
    }
    Driver.GetFilling(kChannel, 0, &volume, &money);
    // 0xC0 once fuel has flowed: the dispenser is at its preset (or idle again).
    if (st.StatusCode == 0xC0 && volume >= 0.01) break;
  }

  double total = 0, unused = 0;
  Driver.ReadTotalizer(kChannel, 0, 0, &total, &unused, 0, 0); // resets first: the filling ends
  return {Hundredths(volume), Hundredths(money), Hundredths(total)};
}

void PrintRow(const char* Who, const Figures& F) {
  std::printf("%-10s %8.2f %10.2f %10.2f\n", Who, static_cast<double>(F.Volume) / 100.0,
              static_cast<double>(F.Money) / 100.0, static_cast<double>(F.Counter) / 100.0);
}

} // namespace

int main(int argc, char** argv) {
  const char* tracePath = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--trace") == 0 && i + 1 < argc) {
      tracePath = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--trace FILE]\n", argv[0]);
      return 2;
    }
  }

  sim::ManualClock clock;
  sim::DispenserSettings settings;
  settings.TotalizerStart = kCounterStart;
  sim::Forecourt forecourt(clock, settings); // 32 dispensers, 40 l/min, nozzle 1

  // The driver talks to the forecourt, through a recorder of every exchange when asked.
  PortDispatcher* port = &forecourt;
  std::unique_ptr<sim::FileLineSink> traceFile;
  std::unique_ptr<sim::RecordingDispatcher> recorder;
  if (tracePath != nullptr) {
    traceFile.reset(new sim::FileLineSink(tracePath));
    if (!traceFile->IsOpen()) {
      std::fprintf(stderr, "cannot write %s\n", tracePath);
      return 2;
    }
    recorder.reset(new sim::RecordingDispatcher(forecourt, traceFile->Sink(), clock));
    port = recorder.get();
  }

  std::printf("VESK %s example host: channel %d, price %.2f, preset %.2f l\n", VESK_VERSION_STRING, kChannel, kPrice,
              kPreset);
  Figures driver;
  {
    // The dispatcher outlives the driver: the release itself still calls it.
    std::unique_ptr<TVM30> drv(GetVM30(0, nullptr, port));
    try {
      driver = FillOnce(*drv, clock);
    } catch (const Exception& e) {
      std::printf("driver error: %s\n", vesk::Cp1251ToUtf8(e.Message).c_str());
      return 1;
    } catch (const std::exception& e) {
      std::printf("error: %s\n", e.what());
      return 1;
    }
  } // released: mode 0 to channels 1 and 3

  // The dispenser's own figures, as the simulator kept them.
  const sim::DispenserView pump = forecourt.At(kChannel).View();
  const Figures dispenser{pump.LastEnded.Volume, pump.LastEnded.Money, pump.Totalizer};
  std::printf("%-10s %8s %10s %10s\n", "", "volume", "money", "counter");
  PrintRow("driver", driver);
  PrintRow("dispenser", dispenser);

  const bool agree = driver.Volume == dispenser.Volume && driver.Money == dispenser.Money &&
                     driver.Counter == dispenser.Counter && pump.LastEnded.ReachedPreset &&
                     pump.Now == sim::Phase::Idle && dispenser.Counter == kCounterStart + dispenser.Volume;
  std::puts(agree ? "the driver's figures match the dispenser's"
                  : "MISMATCH: the driver's figures differ from the dispenser's");
  return agree ? 0 : 1;
}
