// Timing for the benchmarks that run on both builds (natively and as Windows programs under
// wine, where no benchmark library is at hand): the best of several batches, wall clock.
//
// The fastest batch is the one the machine disturbed least (no preemption, no other load on the
// core), so it is the figure that compares across runs. Two measurements that are compared with
// each other (the driver and its bare dispatcher calls) take turns batch by batch, so a change
// of load or clock speed during the run falls on both alike.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

namespace bench {

// Keeps the compiler from dropping a computation whose result nobody reads.
template <class T> inline void KeepAlive(T& Value) { __asm__ volatile("" : : "g"(&Value) : "memory"); }

// Nanoseconds per call of Fn in one batch of Calls calls.
template <class Fn> double BatchNs(Fn& F, int Calls) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < Calls; ++i) F();
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count() / Calls;
}

struct PairNs {
  double First = std::numeric_limits<double>::infinity();
  double Second = std::numeric_limits<double>::infinity();
};

// The best nanoseconds per call of A and of B, over Rounds batches of each, taking turns.
template <class FnA, class FnB> PairNs BestOfTurns(FnA&& A, FnB&& B, int Calls, int Rounds) {
  PairNs best;
  A();
  B();
  for (int r = 0; r < Rounds; ++r) {
    best.First = std::min(best.First, BatchNs(A, Calls));
    best.Second = std::min(best.Second, BatchNs(B, Calls));
  }
  return best;
}

template <class Fn> double BestOf(Fn&& F, int Calls, int Rounds) {
  double best = std::numeric_limits<double>::infinity();
  F();
  for (int r = 0; r < Rounds; ++r) best = std::min(best, BatchNs(F, Calls));
  return best;
}

} // namespace bench
