// Pause precision with real sleeps: the wall time of Stop, Reset, SetPrice and ReadTotalizer
// through a dispatcher that answers at once, against the sum of their fixed pauses; first on a
// quiet machine, then while 32 threads poll the 32 channels of another driver. Plain C++ (no
// benchmark library), so the same program runs natively and as a Windows program under wine.
//
//   vesk_bench_pauses [runs per operation, default 20]
//
// Goal, in both tables: measured / floor never below 1.0, median at most 1.02.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "bench/BenchDispatchers.h"
#include "driver/VM30.h"
#include "sim/Replies.h"

namespace {

constexpr uint8_t kCh = 5;

struct Op {
  const char* Name;
  double FloorMs;
  std::function<void(TVM30&)> Run;
};

const Op kOps[] = {
    {"Stop", 90, [](TVM30& d) { d.Stop(kCh, 0, 0); }},
    {"Reset", 100, [](TVM30& d) { d.Reset(kCh, 0, 0, 0); }},
    {"SetPrice", 340, [](TVM30& d) { d.SetPrice(kCh, 0, 0, 0, 0, 45.60); }},
    {"ReadTotalizer", 250,
     [](TVM30& d) {
       double total = 0;
       double second = 0;
       d.ReadTotalizer(kCh, 0, 0, &total, &second, 0, 0);
     }},
};

// Prints one table; true when every operation met the goal.
bool Table(TVM30& Driver, int Runs) {
  std::printf("%-14s %8s %10s %10s %10s %10s  %s\n", "operation", "floor ms", "min", "median", "max", "mean ms",
              "goal (min >= 1.0, median <= 1.02)");
  bool allMet = true;
  for (const Op& op : kOps) {
    std::vector<double> ratios;
    double totalMs = 0;
    for (int i = 0; i < Runs; ++i) {
      const auto start = std::chrono::steady_clock::now();
      op.Run(Driver);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      totalMs += ms;
      ratios.push_back(ms / op.FloorMs);
    }
    std::sort(ratios.begin(), ratios.end());
    const double median =
        ratios.size() % 2 ? ratios[ratios.size() / 2] : (ratios[ratios.size() / 2 - 1] + ratios[ratios.size() / 2]) / 2;
    const bool met = ratios.front() >= 1.0 && median <= 1.02;
    allMet = allMet && met;
    std::printf("%-14s %8.0f %10.4f %10.4f %10.4f %10.2f  %s\n", op.Name, op.FloorMs, ratios.front(), median,
                ratios.back(), totalMs / Runs, met ? "met" : "MISSED");
  }
  return allMet;
}

// A plain sleep to the end of the exchange, as a thread waiting on a serial line does.
void SleepUntil(std::chrono::steady_clock::time_point Deadline) { std::this_thread::sleep_until(Deadline); }

// 32 host threads, each polling one channel of its own driver over a line whose exchanges take
// 2 ms: the load of a forecourt in full use.
class PollingLoad {
public:
  PollingLoad() : Line(std::chrono::milliseconds(2), &SleepUntil) {
    const std::vector<uint8_t> filling = sim::wire::StatusReply10(0x0C, 23940, 525, 0x02, 0x01);
    for (int ch = 1; ch <= 32; ++ch) Line.SetReply(static_cast<uint8_t>(ch), filling);
    Driver = new TVM30Driver(nullptr, &Line);
    for (int ch = 1; ch <= 32; ++ch)
      Threads.emplace_back([this, ch] {
        DispenserStatus s{};
        while (!Stop.load(std::memory_order_relaxed)) Driver->GetStatus(static_cast<uint8_t>(ch), 0, 0, &s);
      });
  }
  ~PollingLoad() {
    Stop = true;
    for (std::thread& t : Threads) t.join();
    delete Driver;
  }
  PollingLoad(const PollingLoad&) = delete;
  PollingLoad& operator=(const PollingLoad&) = delete;

  long Polls() const { return Line.Exchanges(); }

private:
  bench::LatencyDispatcher Line;
  TVM30* Driver = nullptr;
  std::atomic<bool> Stop{false};
  std::vector<std::thread> Threads;
};

} // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 20;
  if (runs < 1) runs = 1;

  bench::ImmediateDispatcher dispatcher;
  // An 8-byte totalizer reply for ReadTotalizer's read.
  dispatcher.SetReply(kCh, sim::wire::CounterReply(12345678, 0x01));
  TVM30* driver = new TVM30Driver(nullptr, &dispatcher);

  std::printf("Pause precision: wall time / sum of the fixed pauses, %d runs each, real sleeps\n", runs);
  const bool quiet = Table(*driver, runs);

  std::printf("\nThe same while 32 threads poll the 32 channels of another driver (2 ms per exchange)\n");
  bool loaded = false;
  long polls = 0;
  double seconds = 0;
  {
    PollingLoad load;
    const auto start = std::chrono::steady_clock::now();
    loaded = Table(*driver, runs);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    polls = load.Polls();
  }
  std::printf("load: %.0f polls/s on the other driver\n", static_cast<double>(polls) / seconds);
  std::printf("pause goal: %s\n", quiet ? "met" : "MISSED");
  std::printf("pause goal under load: %s\n", loaded ? "met" : "MISSED");
  delete driver;
  return 0;
}
