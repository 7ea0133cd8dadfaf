// The driver's own cost per operation: each operation that exchanges, through a dispatcher that
// answers at once and with the pauses hooked out, against the same dispatcher calls made
// directly. Prints Google Benchmark's table, then the ratio of each pair.
//
//   vesk_bench_overhead [Google Benchmark flags]
//
// Goal: a poll costs under 1 us and under 3 times its bare dispatcher calls.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchDispatchers.h"
#include "driver/VM30.h"
#include "platform/Pause.h"

namespace {

constexpr uint8_t kCh = 5;
constexpr double kPrice = 45.60;

void NoPause(uint32_t) {}

// The dispatcher and the driver as a host holds them: through their interfaces, so every call
// stays virtual as it is across the library boundary.
struct Rig {
  bench::ImmediateDispatcher Dispatcher;
  TVM30* Driver;
  PortDispatcher* Port;

  explicit Rig(const bench::ReplyKind* Kind) {
    Driver = new TVM30Driver(nullptr, &Dispatcher);
    Port = &Dispatcher;
    benchmark::DoNotOptimize(Driver);
    benchmark::DoNotOptimize(Port);
    Driver->SetPrice(kCh, 0, 0, 0, 0, kPrice);
    if (Kind != nullptr) {
      Dispatcher.SetReply(kCh, Kind->Bytes);
      Dispatcher.SetLinkState(kCh, Kind->LinkState);
      // One poll first, so a state that resets once when nothing has been dispensed yet does
      // so outside the measured loop.
      DispenserStatus warm{};
      Driver->GetStatus(kCh, 0, 0, &warm);
    }
  }
  ~Rig() { delete Driver; }
};

// The reply handler of the bare runs: what the least handler would do, with the one dispatcher
// call that the driver's handler makes too (the reply state).
uint8_t gBareLength;
bool VESK_CALL BareAccept(void* Port, uint8_t Ch, const uint8_t*, int32_t, uint8_t* Length, int32_t) {
  gBareLength = *Length;
  const bool accepted = *Length > 4;
  static_cast<PortDispatcher*>(Port)->ReportReplyState(Ch, accepted ? 1 : 3);
  return accepted;
}

// One exchange's dispatcher calls as the driver makes them, without the driver.
inline void BareExchange(PortDispatcher* Port, uint8_t* Buf, uint8_t SendLen, uint8_t Wait, uint8_t ReplyMax) {
  Port->SetReplyHandler(kCh, ReplyHandler{&BareAccept, Port});
  int32_t r = Port->Exchange(kCh, kCh, Buf, SendLen, Buf, Wait, ReplyMax);
  uint8_t link = Port->QueryLinkState(kCh);
  benchmark::DoNotOptimize(r);
  benchmark::DoNotOptimize(link);
}

void DriverPoll(benchmark::State& State, const bench::ReplyKind* Kind) {
  Rig rig(Kind);
  DispenserStatus rec{};
  for (auto _ : State) {
    rig.Driver->GetStatus(kCh, 0, 0, &rec);
    benchmark::DoNotOptimize(rec);
  }
}

void BarePoll(benchmark::State& State, const bench::ReplyKind* Kind) {
  Rig rig(Kind);
  uint8_t area[255];
  for (auto _ : State) {
    BareExchange(rig.Port, area, 0, 50, 255);
    benchmark::ClobberMemory();
  }
}

void DriverStart(benchmark::State& State) {
  Rig rig(nullptr);
  for (auto _ : State) rig.Driver->Start(kCh, 0, 0);
}

void BareCommand(benchmark::State& State, uint8_t SendLen) {
  Rig rig(nullptr);
  uint8_t buf[8] = {0x10, 0x03, 0x14, 0x25, 0x36, 0x47, 0x07};
  for (auto _ : State) {
    BareExchange(rig.Port, buf, SendLen, 0, 0);
    benchmark::ClobberMemory();
  }
}

void DriverPresetVolume(benchmark::State& State) {
  Rig rig(nullptr);
  for (auto _ : State) rig.Driver->PresetVolume(kCh, 0, 0, 0, 12.34);
}

void DriverPresetMoney(benchmark::State& State) {
  Rig rig(nullptr);
  for (auto _ : State) rig.Driver->PresetMoney(kCh, 0, 0, 0, 45.60);
}

void DriverGetFilling(benchmark::State& State) {
  static const bench::ReplyKind filling = bench::StatusReplyKinds()[2];
  Rig rig(&filling);
  double volume = 0;
  double money = 0;
  for (auto _ : State) {
    rig.Driver->GetFilling(kCh, 0, &volume, &money);
    benchmark::DoNotOptimize(volume);
    benchmark::DoNotOptimize(money);
  }
}

// Keeps the CPU time per iteration of every run, for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  // Plain text: the figures go to a file.
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& Runs) override {
    ConsoleReporter::ReportRuns(Runs);
    for (const Run& run : Runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        CpuNs[run.benchmark_name()] = run.GetAdjustedCPUTime(); // the unit is ns throughout
  }
  std::map<std::string, double> CpuNs;
};

} // namespace

int main(int argc, char** argv) {
  plat::SetPauseHook(&NoPause);
  static const std::vector<bench::ReplyKind> kinds = bench::StatusReplyKinds();

  struct Pair {
    std::string Op;
    bool Poll;
  };
  std::vector<Pair> pairs;
  for (const bench::ReplyKind& kind : kinds) {
    const std::string op = std::string("GetStatus/") + kind.Name;
    benchmark::RegisterBenchmark(("driver/" + op).c_str(), DriverPoll, &kind)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark(("bare/" + op).c_str(), BarePoll, &kind)->Unit(benchmark::kNanosecond);
    pairs.push_back({op, true});
  }
  benchmark::RegisterBenchmark("driver/Start", DriverStart)->Unit(benchmark::kNanosecond);
  benchmark::RegisterBenchmark("bare/Start", BareCommand, uint8_t{1})->Unit(benchmark::kNanosecond);
  benchmark::RegisterBenchmark("driver/PresetVolume", DriverPresetVolume)->Unit(benchmark::kNanosecond);
  benchmark::RegisterBenchmark("bare/PresetVolume", BareCommand, uint8_t{6})->Unit(benchmark::kNanosecond);
  benchmark::RegisterBenchmark("driver/PresetMoney", DriverPresetMoney)->Unit(benchmark::kNanosecond);
  benchmark::RegisterBenchmark("bare/PresetMoney", BareCommand, uint8_t{7})->Unit(benchmark::kNanosecond);
  benchmark::RegisterBenchmark("driver/GetFilling", DriverGetFilling)->Unit(benchmark::kNanosecond);
  pairs.push_back({"Start", false});
  pairs.push_back({"PresetVolume", false});
  pairs.push_back({"PresetMoney", false});
  pairs.push_back({"GetFilling", false});

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nDriver overhead: CPU time per operation, pauses hooked out, dispatcher answering at once\n");
  std::printf("%-24s %12s %12s %8s  %s\n", "operation", "driver ns", "bare ns", "ratio", "goal (poll: <1000 ns, <3x)");
  bool allMet = true;
  for (const Pair& p : pairs) {
    auto d = reporter.CpuNs.find("driver/" + p.Op);
    if (d == reporter.CpuNs.end()) continue;
    auto b = reporter.CpuNs.find("bare/" + p.Op);
    if (b == reporter.CpuNs.end()) {
      std::printf("%-24s %12.1f %12s %8s  %s\n", p.Op.c_str(), d->second, "-", "-", "no dispatcher call");
      continue;
    }
    const double ratio = d->second / b->second;
    std::string verdict = "-";
    if (p.Poll) {
      const bool met = d->second < 1000.0 && ratio < 3.0;
      allMet = allMet && met;
      verdict = met ? "met" : "MISSED";
    }
    std::printf("%-24s %12.1f %12.1f %8.2f  %s\n", p.Op.c_str(), d->second, b->second, ratio, verdict.c_str());
  }
  std::printf("poll goal: %s\n", allMet ? "met" : "MISSED");
  return 0;
}
