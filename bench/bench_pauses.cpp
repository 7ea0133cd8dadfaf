// Pause precision with real sleeps: the wall time of Stop, Reset, SetPrice and ReadTotalizer
// through a dispatcher that answers at once, against the sum of their fixed pauses. Plain C++
// (no benchmark library), so the same program runs natively and as a Windows program under wine.
//
//   vesk_bench_pauses [runs per operation, default 20]
//
// Goal: measured / floor never below 1.0, median at most 1.02.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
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

} // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 20;
  if (runs < 1) runs = 1;

  bench::ImmediateDispatcher dispatcher;
  // An 8-byte totalizer reply for ReadTotalizer's read.
  dispatcher.SetReply(kCh, sim::wire::CounterReply(12345678, 0x01));
  TVM30* driver = new TVM30Driver(nullptr, &dispatcher);

  const Op ops[] = {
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

  std::printf("Pause precision: wall time / sum of the fixed pauses, %d runs each, real sleeps\n", runs);
  std::printf("%-14s %8s %10s %10s %10s %10s  %s\n", "operation", "floor ms", "min", "median", "max", "mean ms",
              "goal (min >= 1.0, median <= 1.02)");
  bool allMet = true;
  for (const Op& op : ops) {
    std::vector<double> ratios;
    double totalMs = 0;
    for (int i = 0; i < runs; ++i) {
      const auto start = std::chrono::steady_clock::now();
      op.Run(*driver);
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
                ratios.back(), totalMs / runs, met ? "met" : "MISSED");
  }
  std::printf("pause goal: %s\n", allMet ? "met" : "MISSED");
  delete driver;
  return 0;
}
