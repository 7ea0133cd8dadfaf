// Channel independence: N threads, each polling its own channel of one driver through a
// dispatcher whose exchanges take a fixed 2 ms, against the ideal of N x 500 polls per second;
// the same threads calling the dispatcher directly show what the line model itself allows.
// Then two threads on one channel, whose exchanges must never overlap.
//
//   vesk_bench_channels [Google Benchmark flags]
//
// Goal: at least 0.95 of the ideal at 32 channels; 0 overlaps.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchDispatchers.h"
#include "driver/VM30.h"
#include "sim/Replies.h"
#include "platform/Pause.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kLatency = 2ms;
constexpr double kIdealPerChannel = 1.0 / 0.002; // polls per second of one channel
const int kThreadCounts[] = {1, 2, 4, 8, 16, 32};

void NoPause(uint32_t) {}

// Two models of a line that answers in 2 ms. "exact": sleep to just short of the deadline, then
// yield until it has passed, so every exchange takes 2 ms and not a wake-up more. "sleep": a plain
// sleep to the deadline, which overshoots by the system's wake-up latency; its figures show what
// that latency alone costs.
constexpr auto kSpinMargin = 300us;
void WaitExact(std::chrono::steady_clock::time_point Deadline) {
  std::this_thread::sleep_until(Deadline - kSpinMargin);
  while (std::chrono::steady_clock::now() < Deadline) std::this_thread::yield();
}
void WaitSleep(std::chrono::steady_clock::time_point Deadline) { std::this_thread::sleep_until(Deadline); }

const std::vector<uint8_t> kFilling = sim::wire::StatusReply10(0x0C, 23940, 525, 0x02, 0x01); // 5.25 l

// A dispatcher and a driver on it, made before any benchmark thread starts.
struct Line {
  explicit Line(bench::LatencyDispatcher::WaitProc Wait) : Dispatcher(kLatency, Wait) {
    for (int ch = 1; ch <= 32; ++ch) Dispatcher.SetReply(static_cast<uint8_t>(ch), kFilling);
    Driver = new TVM30Driver(nullptr, &Dispatcher);
  }
  ~Line() { delete Driver; }
  bench::LatencyDispatcher Dispatcher;
  TVM30* Driver;
};
Line* gExact = nullptr;
Line* gSleep = nullptr;

void DriverPolls(benchmark::State& State, Line** L) {
  const auto ch = static_cast<uint8_t>(State.thread_index() + 1);
  TVM30* driver = (*L)->Driver;
  DispenserStatus rec{};
  for (auto _ : State) {
    driver->GetStatus(ch, 0, 0, &rec);
    benchmark::DoNotOptimize(rec);
  }
  State.SetItemsProcessed(State.iterations());
}

uint8_t gLength[bench::kChannels];
bool VESK_CALL BareAccept(void*, uint8_t Ch, const uint8_t*, int32_t, uint8_t* Length, int32_t) {
  gLength[Ch] = *Length;
  return *Length > 4;
}

void BarePolls(benchmark::State& State, Line** L) {
  const auto ch = static_cast<uint8_t>(State.thread_index() + 1);
  PortDispatcher* port = &(*L)->Dispatcher;
  uint8_t area[255];
  for (auto _ : State) {
    port->SetReplyHandler(ch, ReplyHandler{&BareAccept, nullptr});
    benchmark::DoNotOptimize(port->Exchange(ch, ch, area, 0, area, 50, 255));
    benchmark::DoNotOptimize(port->QueryLinkState(ch));
  }
  State.SetItemsProcessed(State.iterations());
}

// Two threads on channel 1 for a second: both poll, or one polls while the other starts and
// presets. Their exchanges take turns, so the line carries at most 500 a second.
struct SameChannelFigures {
  double ExchangesPerSecond;
  long Overlaps;
};
SameChannelFigures SameChannel(Line& L, bool Mixed) {
  std::atomic<bool> stop{false};
  const long exchanges = L.Dispatcher.Exchanges();
  const long overlaps = L.Dispatcher.Overlaps();
  const auto start = std::chrono::steady_clock::now();
  auto work = [&](bool Commands) {
    DispenserStatus rec{};
    while (!stop.load()) {
      if (Commands) {
        L.Driver->Start(1, 0, 0);
        L.Driver->PresetVolume(1, 0, 0, 0, 12.34);
      } else {
        L.Driver->GetStatus(1, 0, 0, &rec);
      }
    }
  };
  std::thread a(work, false);
  std::thread b(work, Mixed);
  std::this_thread::sleep_for(1s);
  stop = true;
  a.join();
  b.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {static_cast<double>(L.Dispatcher.Exchanges() - exchanges) / seconds, L.Dispatcher.Overlaps() - overlaps};
}

class RateReporter : public benchmark::ConsoleReporter {
public:
  // Plain text: the figures go to a file.
  RateReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& Runs) override {
    ConsoleReporter::ReportRuns(Runs);
    for (const Run& run : Runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      auto it = run.counters.find("items_per_second");
      if (it != run.counters.end()) Rate[run.benchmark_name()] = it->second.value;
    }
  }
  std::map<std::string, double> Rate;
};

std::string Name(const char* Kind, int Threads) {
  return std::string(Kind) + "/min_time:1.000/real_time/threads:" + std::to_string(Threads);
}

// The figures of one line model.
bool PrintTable(const RateReporter& Reporter, const char* Model) {
  std::printf("%8s %14s %10s %14s %10s %12s\n", "threads", "driver polls/s", "of ideal", "bare polls/s", "of ideal",
              "driver/bare");
  bool met = false;
  for (int n : kThreadCounts) {
    const double ideal = n * kIdealPerChannel;
    const auto rate = [&](const char* Kind) {
      auto it = Reporter.Rate.find(Name((std::string(Kind) + "/" + Model).c_str(), n));
      return it == Reporter.Rate.end() ? 0.0 : it->second;
    };
    const double d = rate("driver");
    const double b = rate("bare");
    std::printf("%8d %14.0f %10.3f %14.0f %10.3f %12.3f\n", n, d, d / ideal, b, b / ideal, b > 0 ? d / b : 0.0);
    if (n == 32) met = d / ideal >= 0.95;
  }
  return met;
}

} // namespace

int main(int argc, char** argv) {
  plat::SetPauseHook(&NoPause);
  Line exact(&WaitExact);
  Line sleep(&WaitSleep);
  gExact = &exact;
  gSleep = &sleep;

  for (int n : kThreadCounts) {
    benchmark::RegisterBenchmark("driver/exact", DriverPolls, &gExact)->Threads(n)->UseRealTime()->MinTime(1.0);
    benchmark::RegisterBenchmark("bare/exact", BarePolls, &gExact)->Threads(n)->UseRealTime()->MinTime(1.0);
  }
  for (int n : kThreadCounts) {
    benchmark::RegisterBenchmark("driver/sleep", DriverPolls, &gSleep)->Threads(n)->UseRealTime()->MinTime(1.0);
    benchmark::RegisterBenchmark("bare/sleep", BarePolls, &gSleep)->Threads(n)->UseRealTime()->MinTime(1.0);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const SameChannelFigures polls = SameChannel(exact, false);
  const SameChannelFigures mixed = SameChannel(exact, true);
  benchmark::Shutdown();

  std::printf("\nChannel independence: one thread per channel, ideal = threads x 500 polls/s\n");
  std::printf("Line model \"exact\": every exchange takes 2 ms\n");
  const bool met = PrintTable(reporter, "exact");
  std::printf("goal at 32 channels (>= 0.95 of ideal): %s\n", met ? "met" : "MISSED");
  std::printf("Line model \"sleep\": a plain 2 ms sleep per exchange (adds the system's wake-up latency)\n");
  PrintTable(reporter, "sleep");
  std::printf("two threads on one channel (exact model; taking turns, the line carries at most 500 exchanges/s):\n");
  std::printf("  both polling: %.0f exchanges/s, overlapping: %ld\n", polls.ExchangesPerSecond, polls.Overlaps);
  std::printf("  polling + start/preset: %.0f exchanges/s, overlapping: %ld\n", mixed.ExchangesPerSecond,
              mixed.Overlaps);
  const long overlaps = polls.Overlaps + mixed.Overlaps;
  std::printf("overlapping exchanges on one channel: %ld (goal 0): %s\n", overlaps, overlaps == 0 ? "met" : "MISSED");
  return 0;
}
