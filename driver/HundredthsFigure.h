// A figure that the wire carries in hundredths (a unit price, a running volume), kept as the count
// of hundredths whose double the host sees.
//
// The count is what a poll works with: a 32-bit load or store, where an atomic double on the
// 32-bit build is three x87 instructions through memory each way, and where working out the
// double takes the FPU. The double is the nearest to count / 100 (decimal::HundredthsOf gives
// exactly it) and is worked out when it is read. A double that is no whole number of hundredths
// (only a test sets one) has no count and is kept as it is.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "decimal/Decimal.h"
#include "platform/FpuMode.h"

namespace figures {

constexpr int32_t kNoCount = -1;

// The double nearest to Count / 100, in the caller's FPU scope.
inline double HundredthsToDouble(int32_t Count) {
  return decimal::StoredDouble(decimal::HundredthsOf(static_cast<long double>(Count)));
}

// The count of hundredths whose double Value is, or kNoCount.
inline int32_t CountOf(double Value) {
  uint64_t bits;
  std::memcpy(&bits, &Value, sizeof bits);
  // Finite, not negative (-0.0 included), below 2^31 / 100: judged by the bits, no FPU instruction.
  if ((bits >> 63) != 0 || ((bits >> 52) & 0x7FF) == 0x7FF) return kNoCount;
  if (bits == 0) return 0;
  plat::TFpuModeScope fpu;
  const long double scaled = static_cast<long double>(Value) * 100;
  if (!(scaled < 2147483647.0L)) return kNoCount;
  const auto count = static_cast<int32_t>(scaled + 0.5L);
  const double back = HundredthsToDouble(count);
  return std::memcmp(&back, &Value, sizeof back) == 0 ? count : kNoCount;
}

} // namespace figures

class THundredthsFigure {
public:
  THundredthsFigure() = default;
  THundredthsFigure(const THundredthsFigure&) = delete;
  THundredthsFigure& operator=(const THundredthsFigure&) = delete;

  // The double, in round-to-nearest at full precision whatever the caller's modes.
  double Get() const {
    const int32_t count = Count.load(std::memory_order_acquire);
    if (count == figures::kNoCount) return Value.load(std::memory_order_relaxed);
    plat::TFpuModeScope fpu;
    return figures::HundredthsToDouble(count);
  }
  // The count of hundredths, kNoCount when the double is none.
  int32_t Hundredths() const { return Count.load(std::memory_order_acquire); }
  // Any double; its count is worked out (in the FPU scope).
  void Set(double Figure) {
    const int32_t count = figures::CountOf(Figure);
    if (count == figures::kNoCount) Value.store(Figure, std::memory_order_relaxed);
    Count.store(count, std::memory_order_release);
  }
  // A figure of Hundredths (0 or more).
  void SetHundredths(int32_t Hundredths) { Count.store(Hundredths, std::memory_order_release); }

private:
  std::atomic<int32_t> Count{0};
  std::atomic<double> Value{0}; // only for a double without a count
  static_assert(std::atomic<int32_t>::is_always_lock_free && std::atomic<double>::is_always_lock_free);
};
