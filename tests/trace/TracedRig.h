// A traced driver on the recording dispatcher, for the trace's tests: the trace's clock is a
// count of microseconds that moves only with the driver's pauses, the exchanges (each takes
// ExchangeUs) and the host's own waits, so every time and duration in the trace is known.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver/TracedDriver.h"
#include "tests/support/DriverTest.h"
#include "tests/support/ScratchDir.h"

namespace tracetest {

using drvtest::Lines;

struct TracedRig {
  drvtest::ModeFileSandbox Box;
  drvtest::ScratchDir Dir;
  fake::Dispatcher Port;
  std::atomic<int64_t> Us{0};
  // How long every exchange takes; set before the driver's threads start.
  int64_t ExchangeUs = 0;
  drvtest::ScopedPauseHook Pauses{[this](uint32_t Ms) {
    Us += int64_t{Ms} * 1000;
    Port.Paused(Ms);
  }};
  std::string File = Dir.Path("station.log");
  std::unique_ptr<TTracedDriver> D;

  explicit TracedRig(const std::string& ModeFile = "", trace::Settings S = {}) {
    if (!ModeFile.empty()) Box.Write(ModeFile);
    if (S.Path.empty())
      S.Path = File;
    else
      File = S.Path;
    Port.DuringExchange = [this](uint8_t) { Us += ExchangeUs; };
    D = std::make_unique<TTracedDriver>(nullptr, &Port, nullptr, S, [this] { return Us.load(); });
  }
  // Channels 1..Channels polled Polls times each, every channel from a thread of its own, all at once.
  void PollFromThreads(int Channels, int Polls) {
    std::vector<std::thread> threads;
    for (int ch = 1; ch <= Channels; ++ch)
      threads.emplace_back([this, ch, Polls] {
        for (int i = 0; i < Polls; ++i) {
          DispenserStatus st{};
          D->GetStatus(static_cast<uint8_t>(ch), 0, 0, &st);
        }
      });
    for (std::thread& t : threads) t.join();
  }
  // The host waits before its next call.
  void Wait(int64_t Ms) { Us += Ms * 1000; }
  // A file's lines after its header and the driver's.
  static Lines After2(const std::string& Path) {
    Lines all = drvtest::ScratchDir::Lines(Path);
    all.erase(all.begin(), all.begin() + std::min<std::ptrdiff_t>(2, static_cast<std::ptrdiff_t>(all.size())));
    return all;
  }
  Lines Written() const { return After2(File); }
};

} // namespace tracetest
