// The dispenser's wire protocol: command bytes, the digit-position number encoding, the reply
// layouts and the decimal rounding of money. Pure functions on bytes and numbers.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

static_assert(std::numeric_limits<long double>::digits == 64,
              "the figures are computed at x87 extended precision (64-bit mantissa)");

namespace protocol {

// Command bytes (the low nibble of a command byte is always 0).
constexpr uint8_t kStart = 0x10;
constexpr uint8_t kStop = 0x20;
constexpr uint8_t kReset = 0x30;
constexpr uint8_t kPresetVolume = 0x40;
constexpr uint8_t kPresetMoney = 0x50;
constexpr uint8_t kMode1 = 0x60; // dispenser keys enabled
constexpr uint8_t kMode0 = 0x70; // dispenser keys disabled
constexpr uint8_t kMode2 = 0x80; // dispenser reset locked
constexpr uint8_t kTotalizer = 0xA0;
constexpr uint8_t kUnitPrice = 0xD0;

// The command byte of an operating mode; false for a mode that has none.
bool ModeCommand(uint8_t Mode, uint8_t& Command);

// Exchange shapes: a command expects no reply data, a read sends nothing.
constexpr uint8_t kCommandWait = 0;
constexpr uint8_t kCommandReplyMax = 0;
constexpr uint8_t kReadWait = 50;
constexpr uint8_t kReadReplyMax = 255;
constexpr std::size_t kReceiveArea = 255;

// Line parameters handed to the dispatcher unchanged.
constexpr int32_t kLineKind = 67;
constexpr int32_t kLineParams = 0x01001E00;

// Digit layouts of the three numbers.
enum class ByteOrder { MostSignificantFirst, LeastSignificantFirst };
struct DigitLayout {
  int Digits;
  int HundredthsPosition;
  ByteOrder Order;
};
constexpr DigitLayout kVolumeDigits{5, 7, ByteOrder::MostSignificantFirst};
constexpr DigitLayout kMoneyDigits{6, 7, ByteOrder::MostSignificantFirst};
constexpr DigitLayout kPriceDigits{4, 5, ByteOrder::LeastSignificantFirst};

// Writes Layout.Digits digit bytes of Value x 100 to Out (digit << 4 | position), or raises
// ERangeError, writing nothing, when the value does not encode: not finite, negative once
// scaled and rounded (half to even), or with more digits than the command carries (volume up to
// 999.99, money up to 9999.99, price up to 99.99). The value is classified by its bits before
// any arithmetic, so not even a signalling NaN reaches the FPU. Like every figure of this
// module, it is computed in the FPU's mode in force: the driver sets round-to-nearest at full
// precision around it (platform/FpuMode.h).
void EncodeDigits(double Value, const DigitLayout& Layout, uint8_t* Out);

// The unit price's digit bytes, as EncodeDigits, for a price the dispenser gets exactly: a
// price with a fraction of a hundredth is refused as well, since the money figures would be
// computed at a price the dispenser never got.
void EncodePrice(double Price, uint8_t* Out);

// True when the double is a finite number, judged by its bits alone (no FPU instruction).
bool IsFiniteValue(double Value);

// The 10-digit totalizer counter of an 8-byte reply (bytes 3..7), in units.
double DecodeTotalizer(const uint8_t* Reply);

// Bytes of packed decimal (three by default), high nibble first, as an integer (nibbles taken as
// they are).
// Inline with the two below: they run on every poll that carries filling figures.
inline int64_t PackedValue(const uint8_t* Bytes, std::size_t Count = 3) {
  int64_t value = 0;
  for (std::size_t i = 0; i < Count; ++i) value = value * 100 + (Bytes[i] >> 4) * 10 + (Bytes[i] & 0x0F);
  return value;
}

// True when every nibble of Count bytes is a decimal digit.
inline bool AllDecimal(const uint8_t* Bytes, std::size_t Count) {
  for (std::size_t i = 0; i < Count; ++i)
    if ((Bytes[i] >> 4) > 9 || (Bytes[i] & 0x0F) > 9) return false;
  return true;
}

// The bias that rounds a value held just below an exact half up: the extended value nearest
// to 0.5000000001.
constexpr long double kRoundingBias = 0.5L + 1844674407.0L / 18446744073709551616.0L;

// The integer part of 0 <= x < 2^63, exactly as a conversion to int64 gives it, without
// switching the FPU's rounding mode for the conversion (which costs more than the rest of the
// rounding): adding 2^63 leaves no fraction bits, so the sum is an integer within one of x in
// whatever rounding mode the host runs, and one step corrects it downwards. That holds at the
// FPU's full 64-bit precision; a host that runs it at 53 bits (as MSVC's runtime does) fails the
// check and gets the plain conversion.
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

// RoundDecimal(2, Value) rounded to a double, as the stored money figures are. While the
// hundredths count r stays below 2^53 this is exactly r / 100 in double precision: the two
// extended divisions by 10 land within 2^-63 of r / 100, which lies at least 2^-60 from any
// point halfway between two doubles, so both round to the same double. That saves the x87
// divisions on every poll.
inline double RoundToHundredths(long double Value) {
  constexpr long double kTwo53 = 9007199254740992.0L;
  if (!std::isfinite(Value)) return static_cast<double>(Value);
  const long double biased = std::fabs(Value) * 10 * 10 + kRoundingBias;
  if (!(biased < kTwo53)) return static_cast<double>(RoundDecimal(2, Value));
  const double r = static_cast<double>(TruncateNonNegative(biased)) / 100.0;
  return Value < 0 ? -r : r;
}

// The host status code of a dispenser state byte, for the states outside the hold rule.
enum class StateKind { Fixed, Hold };
struct StateMapping {
  StateKind Kind;
  uint8_t Code;   // for Fixed
  bool DataValid; // the state carries filling figures
};
StateMapping MapState(uint8_t State);

// The trailer byte of a status reply of Length bytes (R holds at least 32 bytes); false when
// the length leaves no trailer inside the reply copy.
bool TrailerByte(const uint8_t* R, uint8_t Length, uint8_t& Trailer);

// The host's trailer code: 0 for a trailer byte of 0 or 1, else the byte + 0x40; false when
// that sum does not fit a byte.
bool TrailerCode(uint8_t Trailer, uint8_t& Code);

// The auxiliary reading of an 11- or 12-byte reply, when its flag is set.
bool AuxReading(const uint8_t* R, uint8_t Length, double& Reading);

} // namespace protocol
