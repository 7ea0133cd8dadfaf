#include "driver/Protocol.h"

#include <cmath>
#include <cstring>

#include "decimal/Decimal.h"
#include "vesk/VM30.h"
#include "vesk/Exceptions.h"

namespace protocol {

bool ModeCommand(uint8_t Mode, uint8_t& Command) {
  switch (Mode) {
  case vesk::kModeKeysDisabled:
    Command = kMode0;
    return true;
  case vesk::kModeKeysEnabled:
    Command = kMode1;
    return true;
  case vesk::kModeResetLocked:
    Command = kMode2;
    return true;
  default:
    return false;
  }
}

namespace {

// Value x 100 at extended precision and the integer it rounds to, half to even.
struct Hundredths {
  long double Product;
  int32_t Rounded;
};

Hundredths ScaleToHundredths(double Value) {
  // Tested without arithmetic, so a NaN raises no invalid-operation trap on a host that unmasks it.
  if (!IsFiniteValue(Value)) throw ERangeError();
  // The product is formed at extended precision: 12.345 is held slightly above 12.345 and must
  // give 1235, which a product rounded to a double would not.
  const long double product = static_cast<long double>(Value) * 100.0L;
  // Refuse what cannot round into 32 bits before converting anything.
  if (!(product > -2147483649.0L && product < 2147483648.0L)) throw ERangeError();
  const long double rounded = decimal::RoundHalfEven(product);
  if (rounded < -2147483648.0L || rounded > 2147483647.0L) throw ERangeError();
  return {product, static_cast<int32_t>(rounded)};
}

} // namespace

bool IsFiniteValue(double Value) {
  uint64_t bits;
  std::memcpy(&bits, &Value, sizeof bits);
  return ((bits >> 52) & 0x7FF) != 0x7FF;
}

void EncodeDigits(double Value, const DigitLayout& Layout, uint8_t* Out) {
  int32_t n = ScaleToHundredths(Value).Rounded;

  uint8_t digits[8];
  for (int e = 0; e < Layout.Digits; ++e) {
    const int32_t digit = n % 10; // truncating: a negative number yields a negative digit
    if (digit < 0) throw ERangeError();
    digits[e] = static_cast<uint8_t>(digit << 4 | (Layout.HundredthsPosition - e));
    n /= 10;
  }
  // A value with more places than the command carries would reach the dispenser without its
  // top digits (a preset of 1234.56 l would dispense 234.56 l, a price of 123.45 would charge
  // 23.45 while the money is computed at 123.45): refuse it, nothing sent.
  if (n != 0) throw ERangeError();
  for (int i = 0; i < Layout.Digits; ++i)
    Out[i] = Layout.Order == ByteOrder::MostSignificantFirst ? digits[Layout.Digits - 1 - i] : digits[i];
}

void EncodePrice(double Price, uint8_t* Out) {
  // A price held as the double nearest to a whole number of hundredths lies within a few units
  // of 2^-50 of it once scaled; a third decimal place lies at least 0.1 away.
  constexpr long double kWholeHundredths = 1e-6L;
  const Hundredths h = ScaleToHundredths(Price);
  if (std::fabs(h.Product - static_cast<long double>(h.Rounded)) > kWholeHundredths) throw ERangeError();
  EncodeDigits(Price, kPriceDigits, Out);
}

double DecodeTotalizer(const uint8_t* Reply) {
  return decimal::StoredDouble(static_cast<long double>(PackedValue(Reply + 3, 5)) / 100.0L);
}

} // namespace protocol
