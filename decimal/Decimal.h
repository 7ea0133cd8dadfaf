// Decimal rounding of the driver's figures, at x87 extended precision.
//
// Money is rounded half away from zero to two places with a small bias, so that a value the
// double format holds just below an exact half still rounds up (1.005 gives 1.01); numbers sent
// to a dispenser and the dialog's channel field round half to even. Every routine gives the same
// result whatever rounding mode the FPU is in, provided it runs at its full 64-bit precision,
// which the driver makes sure of around every figure (platform/FpuMode.h).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

static_assert(std::numeric_limits<long double>::digits == 64,
              "the figures are computed at x87 extended precision (64-bit mantissa)");

namespace decimal {

// The bias that rounds a value held just below an exact half up: the extended value nearest
// to 0.5000000001.
constexpr long double kRoundingBias = 0.5L + 1844674407.0L / 18446744073709551616.0L;

// The integer part of 0 <= x < 2^63, exactly as a conversion to int64 gives it, without
// switching the FPU's rounding mode for the conversion (which costs more than the rest of the
// rounding): adding 2^63 leaves no fraction bits, so the sum is an integer within one of x in
// whatever rounding mode the FPU runs, and one step corrects it downwards. That holds at the
// FPU's full 64-bit precision; at 53 bits the check fails and the plain conversion is taken.
inline long double TruncateNonNegative(long double x) {
  constexpr long double kTwo63 = 9223372036854775808.0L;
  long double t = (x + kTwo63) - kTwo63; // not folded: the compiler keeps IEEE arithmetic exact
  if (t > x) t -= 1;
  if (!(t <= x && x - t < 1)) t = static_cast<long double>(static_cast<int64_t>(x));
  return t;
}

// Rounds half away from zero to Digits decimal places, at extended precision. A value that is
// not finite, or whose scaled magnitude does not fit a signed 64-bit integer, comes back as is.
// Inline, so that the money figures get it unrolled for two places.
inline long double RoundDecimal(int Digits, long double Value) {
  constexpr long double kInt64Limit = 9223372036854775808.0L; // 2^63
  if (!std::isfinite(Value) || Digits < 0) return Value;
  const bool negative = Value < 0; // -0.0 counts as not negative
  long double scaled = std::fabs(Value);
  for (int i = 0; i < Digits; ++i) scaled *= 10;
  const long double biased = scaled + kRoundingBias;
  if (!(biased < kInt64Limit)) return Value;
  long double r = TruncateNonNegative(biased);
  for (int i = 0; i < Digits; ++i) r /= 10;
  return negative ? -r : r;
}

// The double nearest to Count / 100, for a whole Count from 0 to 2^53, without a division (an
// x87 division costs more than the rest of a poll's figures). The extended product with the
// extended value nearest 0.01 lies within one extended ulp (2^-11 of a double's ulp) of
// Count / 100. That quotient is never exactly halfway between two doubles (it would need 54
// significant bits, and Count / 100 that is finite in binary is k / 4 with far fewer) and,
// being a fraction with denominator 100, it lies at least 1/200 of a double's ulp from any such
// point; so rounding the product gives the double the division gives. The same holds for the
// nearest float.
inline long double HundredthsOf(long double Count) { return Count * 0.01L; }

// The value rounded to a double (a float) here and now. Where the arithmetic runs on the x87 unit
// the compiler may keep a double in an extended register and round it only where it is next
// stored, which may be after the scope that set the FPU's modes (platform/FpuMode.h) has put the
// host's back; a figure that leaves such a scope by value is rounded through a volatile first.
inline double StoredDouble(long double Value) {
  volatile double stored = static_cast<double>(Value);
  return stored;
}
inline float StoredFloat(long double Value) {
  volatile float stored = static_cast<float>(Value);
  return stored;
}

// RoundDecimal(2, Value) rounded to a double, as the stored money figures are. While the
// hundredths count r stays below 2^53 this is exactly r / 100 in double precision: the two
// extended divisions by 10 land within 2^-63 of r / 100, which lies at least 2^-60 from any
// point halfway between two doubles, so both round to the same double. That saves the x87
// divisions on every poll (HundredthsOf: not even one is left).
inline double RoundToHundredths(long double Value) {
  constexpr long double kTwo53 = 9007199254740992.0L;
  if (!std::isfinite(Value)) return StoredDouble(Value);
  const long double biased = std::fabs(Value) * 10 * 10 + kRoundingBias;
  if (!(biased < kTwo53)) return StoredDouble(RoundDecimal(2, Value));
  const double r = StoredDouble(HundredthsOf(TruncateNonNegative(biased)));
  return Value < 0 ? -r : r;
}

// The nearest integer, an exact half to the even one. floor and the difference are exact, so
// no rounding mode takes part; the caller bounds the magnitude (below 2^63).
inline long double RoundHalfEven(long double x) {
  const long double lower = std::floor(x);
  const long double fraction = x - lower;
  if (fraction > 0.5L) return lower + 1;
  if (fraction < 0.5L) return lower;
  return std::fmod(lower, 2.0L) == 0 ? lower : lower + 1;
}

// RoundHalfEven into a 32-bit integer; false (Result untouched) for a value that is not finite
// or has no 32-bit integer form.
inline bool RoundHalfEven(double Value, int32_t& Result) {
  if (!std::isfinite(Value)) return false;
  const long double whole = RoundHalfEven(static_cast<long double>(Value));
  if (whole < -2147483648.0L || whole > 2147483647.0L) return false;
  Result = static_cast<int32_t>(whole);
  return true;
}

} // namespace decimal
