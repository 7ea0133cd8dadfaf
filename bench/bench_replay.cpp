// The replay's time for growing traces: a station of 32 channels, each polled 5 times a second of
// a clock of the benchmark's own and filling 10 % of the time (its replies those of a filling
// then, their volume rising), traced by the driver into a file; then vesk-replay's reading and
// replay of that file, timed. The replay is linear when the time per call stays the same as the
// trace grows.
//
//   vesk_bench_replay [POLLS...]        (default 100000 300000 1000000 3000000)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchDispatchers.h"
#include "driver/TracedDriver.h"
#include "platform/Pause.h"
#include "platform/WindowsDirectory.h"
#include "replay/Replay.h"
#include "sim/Replies.h"

namespace {

constexpr int kChannels = 32;
constexpr int64_t kRoundMs = 200;           // each channel polled 5 times a second
constexpr int kFillingPolls = 150;          // a filling of 30 s
constexpr int kPollsBetweenFillings = 1500; // one every 300 s: 10 % of the time

std::atomic<int64_t> gClockMs{0};
void Advance(uint32_t Ms) { gClockMs += Ms; }

// Writes a trace of about Polls polls to File.
void Record(const std::string& File, long Polls) {
  const plat::PauseHook previous = plat::SetPauseHook(&Advance);
  bench::ImmediateDispatcher station;
  trace::Settings settings;
  settings.Path = File;
  settings.LimitBytes = trace::kMaxLimitMiB * 1024 * 1024;
  {
    TTracedDriver driver(nullptr, &station, nullptr, settings, [] { return gClockMs.load() * 1000; });
    auto attempt = [](auto&& Op) {
      try {
        Op();
      } catch (const Exception&) {
      }
    };
    for (int ch = 1; ch <= kChannels; ++ch) {
      attempt([&] { driver.AttachChannel(static_cast<uint8_t>(ch)); });
      attempt([&] { driver.SetPrice(ch, 0, 0, 0, 0, 45.60); });
    }
    for (long round = 0; round * kChannels < Polls; ++round) {
      gClockMs += kRoundMs;
      for (int ch = 1; ch <= kChannels; ++ch) {
        const auto u8 = static_cast<uint8_t>(ch);
        // Each channel's fillings begin at a time of their own.
        const long into = (round + ch * 47) % kPollsBetweenFillings;
        if (into == 0) {
          attempt([&] { driver.PresetVolume(ch, 0, 0, 0, 20.0); });
          attempt([&] { driver.Start(ch, 0, 0); });
        }
        const int64_t volume = into < kFillingPolls ? into * 2000 / kFillingPolls : 0;
        station.SetReply(u8, into < kFillingPolls
                                 ? sim::wire::StatusReply13(0x0E, 2000, (volume * 4560 + 50) / 100, volume, 0x01, u8)
                                 : sim::wire::StatusReply10(0x00, 0, 0, 0x01, u8));
        attempt([&] {
          DispenserStatus status{};
          driver.GetStatus(u8, 0, 0, &status);
        });
      }
    }
  }
  plat::SetPauseHook(previous);
}

double Seconds(std::chrono::steady_clock::duration D) { return std::chrono::duration<double>(D).count(); }

} // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
  if (sizes.empty()) sizes = {100000, 300000, 1000000, 3000000};

  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("vesk-bench-replay-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(dir);
  plat::OverrideWindowsDirectory(dir.string()); // the recording driver's mode file

  std::printf("vesk-replay on the driver's own trace of 32 channels (5 polls/s each, filling 10%% of the time)\n");
  std::printf("%9s %9s %9s %9s %10s  %s\n", "polls", "calls", "MiB", "replay s", "us/call", "verdict");
  for (const long polls : sizes) {
    const std::string file = (dir / ("trace-" + std::to_string(polls) + ".log")).string();
    Record(file, polls);
    const double mib = static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0);

    const auto start = std::chrono::steady_clock::now();
    const replay::Verdict verdict = replay::ReplayFiles({file});
    const double total = Seconds(std::chrono::steady_clock::now() - start);
    std::printf("%9ld %9zu %9.1f %9.2f %10.2f  %s\n", polls, verdict.Calls, mib, total,
                verdict.Calls ? total * 1e6 / static_cast<double>(verdict.Calls) : 0.0,
                verdict.Matched() ? "matched" : replay::Report(file, verdict).c_str());
    std::filesystem::remove(file);
  }
  plat::OverrideWindowsDirectory(std::nullopt);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
