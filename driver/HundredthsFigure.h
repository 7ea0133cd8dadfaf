// A figure that the wire carries in hundredths (a unit price, a running volume), kept both as the
// double the host sees and as the count of hundredths whose double it is.
//
// The count is what a poll works with: on the 32-bit build an atomic double is three x87
// instructions through memory each way, the count one plain load or store. The double is the
// nearest to count / 100 (decimal::HundredthsOf gives exactly it), so either can be had from the
// other; a double that is no whole number of hundredths (only a test sets one) has no count, and
// its users take the double.
#pragma once

#include <cstdint>
#include <cstring>

#include "decimal/Decimal.h"
#include "driver/ChannelValue.h"
#include "platform/FpuMode.h"

namespace figures {

constexpr int32_t kNoCount = -1;

// The double nearest to Count / 100, rounded to a double in memory whatever the compiler keeps
// in its registers; in the caller's FPU scope.
inline double HundredthsToDouble(int32_t Count) {
  const double v = static_cast<double>(decimal::HundredthsOf(static_cast<long double>(Count)));
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  double rounded;
  std::memcpy(&rounded, &bits, sizeof rounded);
  return rounded;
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

  double Get() const { return Value.Get(); }
  // kNoCount when the double is no whole number of hundredths.
  int32_t Hundredths() const { return Count.Get(); }
  // Any double; its count is worked out (in the FPU scope).
  void Set(double Figure) {
    Value.Set(Figure);
    Count.Set(figures::CountOf(Figure));
  }
  // A figure and its count, which the caller knows belong together.
  void Set(double Figure, int32_t Hundredths) {
    Value.Set(Figure);
    Count.Set(Hundredths);
  }

private:
  ChannelValue<double> Value;
  ChannelValue<int32_t> Count;
};
