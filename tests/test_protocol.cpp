// The wire protocol on its own: the digit-position number encoding, the decimal rounding of
// money, the totalizer counter and the dispenser states.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "driver/Protocol.h"
#include "platform/Exception.h"
#include "sim/Replies.h"
#include "tests/support/FakeDispatcher.h"

namespace {

using protocol::DigitLayout;
using protocol::kMoneyDigits;
using protocol::kPriceDigits;
using protocol::kVolumeDigits;
using Bytes = std::vector<uint8_t>;

// One row of the encoding table. Expected must hold exactly Layout.Digits bytes, because Encode
// returns the text of that many and the two texts are compared whole.
struct EncodeCase {
  const char* Name;
  double Value;
  DigitLayout Layout;
  Bytes Expected;
};

// Returns the digit bytes as hex text, or a message in their place when a byte after them changed,
// so one string comparison checks both the digits and the bounds. Layout.Digits may be at most 8,
// the size of the buffer.
std::string Encode(double Value, const DigitLayout& Layout) {
  uint8_t out[8];
  // No expected byte is 0xEE, so a byte the encoder skipped or one it should not have touched
  // shows up.
  std::memset(out, 0xEE, sizeof out);
  protocol::EncodeDigits(Value, Layout, out);
  for (std::size_t i = static_cast<std::size_t>(Layout.Digits); i < sizeof out; ++i)
    if (out[i] != 0xEE) return "wrote beyond its digits: " + fake::Hex(out, sizeof out);
  return fake::Hex(out, static_cast<std::size_t>(Layout.Digits));
}

TEST(EncodeDigits, DigitBytesOfEachNumber) {
  // The high nibble of each byte is the digit and the low nibble its position. Volume 12.34 is
  // sent as 012.34 in positions 3 to 7, giving 03 14 25 36 47. A price runs the other way: 45.60
  // gives the digits 0, 6, 5, 4 in positions 5 down to 2.
  const EncodeCase cases[] = {
      {"volume 12.34", 12.34, kVolumeDigits, {0x03, 0x14, 0x25, 0x36, 0x47}},
      {"volume 0", 0.0, kVolumeDigits, {0x03, 0x04, 0x05, 0x06, 0x07}},
      {"volume 999.99, the largest sent whole", 999.99, kVolumeDigits, {0x93, 0x94, 0x95, 0x96, 0x97}},
      {"volume 0.125: an exact half goes to even (12)", 0.125, kVolumeDigits, {0x03, 0x04, 0x05, 0x16, 0x27}},
      {"volume 0.375: an exact half goes to even (38)", 0.375, kVolumeDigits, {0x03, 0x04, 0x05, 0x36, 0x87}},
      {"volume 12.345: the extended product lies above the half",
       12.345,
       kVolumeDigits,
       {0x03, 0x14, 0x25, 0x36, 0x57}},
      {"volume -0.0", -0.0, kVolumeDigits, {0x03, 0x04, 0x05, 0x06, 0x07}},
      {"volume -0.004 rounds to 0", -0.004, kVolumeDigits, {0x03, 0x04, 0x05, 0x06, 0x07}},
      {"money 45.60", 45.60, kMoneyDigits, {0x02, 0x03, 0x44, 0x55, 0x66, 0x07}},
      {"money 9999.99", 9999.99, kMoneyDigits, {0x92, 0x93, 0x94, 0x95, 0x96, 0x97}},
      {"price 45.60, lowest place first", 45.60, kPriceDigits, {0x05, 0x64, 0x53, 0x42}},
      {"price 12.34", 12.34, kPriceDigits, {0x45, 0x34, 0x23, 0x12}},
      {"price 99.99, the largest", 99.99, kPriceDigits, {0x95, 0x94, 0x93, 0x92}},
      {"volume 999.994 rounds down to the largest", 999.994, kVolumeDigits, {0x93, 0x94, 0x95, 0x96, 0x97}},
      {"price 0.005: the extended product lies above the half", 0.005, kPriceDigits, {0x15, 0x04, 0x03, 0x02}},
  };
  for (const auto& c : cases) EXPECT_EQ(Encode(c.Value, c.Layout), fake::Hex(c.Expected)) << c.Name;
}

struct FailCase {
  const char* Name;
  double Value;
  DigitLayout Layout;
};

// A value is refused when a digit is negative or when something is left after the last place sent.
// For -1000.00 as a volume the five places are all zero, and only the remainder shows that it does
// not fit.
TEST(EncodeDigits, ValuesThatDoNotEncodeRaiseAndWriteNothing) {
  const double inf = std::numeric_limits<double>::infinity();
  const FailCase cases[] = {
      {"-0.05: a negative hundredths digit", -0.05, kVolumeDigits},
      {"-1234: the first digits are zero, a later one negative", -1234.0, kVolumeDigits},
      {"-1000.00: every place sent is zero, the rest is negative", -1000.0, kVolumeDigits},
      {"volume 1234.56: a thousands place the preset does not carry", 1234.56, kVolumeDigits},
      {"volume 999.995 rounds up past the largest", 999.995, kVolumeDigits},
      {"money 12345.67: a ten-thousands place the preset does not carry", 12345.67, kMoneyDigits},
      {"price 123.45: a hundreds place the price does not carry", 123.45, kPriceDigits},
      {"volume at the top of the 32-bit range", 21474836.47, kVolumeDigits},
      {"-45.60 as a price", -45.60, kPriceDigits},
      {"the lowest 32-bit value has a negative digit", -21474836.48, kMoneyDigits},
      {"just above the 32-bit range", 21474836.48, kVolumeDigits},
      {"just below the 32-bit range", -21474836.49, kVolumeDigits},
      {"far beyond the 64-bit range", 1e30, kMoneyDigits},
      {"the largest double", DBL_MAX, kVolumeDigits},
      {"the most negative double", -DBL_MAX, kPriceDigits},
      {"NaN", std::nan(""), kVolumeDigits},
      {"NaN as a price", std::nan(""), kPriceDigits},
      {"infinity", inf, kMoneyDigits},
      {"minus infinity", -inf, kVolumeDigits},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    uint8_t out[8];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_THROW(protocol::EncodeDigits(c.Value, c.Layout, out), ERangeError);
    // The whole buffer must be untouched, so no digit may be stored before all are known to be
    // good. Storing as it went, the encoder would leave the bytes of 234.56 behind for 1234.56.
    EXPECT_EQ(fake::Hex(out, sizeof out), "[EE,EE,EE,EE,EE,EE,EE,EE]");
  }
}

TEST(RoundDecimal, TheBiasIsTheExtendedValueNearestHalfPlusATenthOfANanounit) {
  // A long double may take 12 or 16 bytes, of which the x87 format uses ten. Only those ten are
  // compared, as the padding has no defined content.
  unsigned char bytes[sizeof(long double)] = {};
  const long double bias = protocol::kRoundingBias;
  std::memcpy(bytes, &bias, sizeof bias);
  // Lowest byte first: the last two bytes, 3FFE, are the sign and the exponent for one half, and
  // the first eight are the significand 800000006DF37F67. Its low part, 1844674407, is 1e-10 of
  // 2^64.
  EXPECT_EQ(fake::Hex(bytes, 10), "[67,7F,F3,6D,00,00,00,80,FE,3F]");
}

struct RoundCase {
  int Digits;
  // A literal without L is rounded to double before it is widened, so 1.005 arrives with the
  // double's error, while 10.03L * 45.6L is extended from the start.
  long double Value;
  double Expected;
};

// Ties differ from EncodeDigits, which takes 0.125 to 12 hundredths. The double 1.005 scales to
// just under 100.5, nearer than the bias's extra 1e-10, and so becomes 1.01; 0.004999 scales to
// 0.4999, too far below the half, and becomes 0.
TEST(RoundDecimal, HalfAwayFromZero) {
  const RoundCase cases[] = {
      {2, 1.005, 1.01}, // held as 1.00499999999999989...
      {2, 2.345, 2.35},     {2, -2.345, -2.35}, {2, 0.004999, 0.0}, {2, 0.005, 0.01},      {2, -0.005, -0.01},
      {0, 2.5, 3.0},        {0, -2.5, -3.0},    {0, 2.4999, 2.0},   {2, 456.456L, 456.46}, {2, 10.03L * 45.6L, 457.37},
      {2, 1e-30L, 0.0},     {3, 0.0005, 0.001}, {2, 9e16L, 9e16}, // its scaled value still fits 64 bits
      {0, 9.2e18L, 9.2e18},
  };
  for (const auto& c : cases) {
    const long double r = protocol::RoundDecimal(c.Digits, c.Value);
    // Compared as doubles, since the extended value nearest 1.01 is not the double nearest 1.01.
    EXPECT_EQ(static_cast<double>(r), c.Expected) << "RoundDecimal(" << c.Digits << ", " << double(c.Value) << ")";
  }
  // The sign bit is read because -0.0 == 0.0 holds and an equality check would miss it.
  EXPECT_FALSE(std::signbit(protocol::RoundDecimal(2, -0.0L))) << "-0.0 counts as not negative";
}

TEST(RoundDecimal, ValuesOutsideTheIntegerRangeComeBackUnchanged) {
  const long double inf = std::numeric_limits<long double>::infinity();
  // The limit applies to the scaled value, about 9.22e18: with two digits 9e16 becomes 9e18 and is
  // still rounded, while 1e17 is not.
  const RoundCase cases[] = {
      {2, 1e17L, 1e17}, // scaled to 1e19, beyond 64 bits
      {0, 9.3e18L, 9.3e18}, {0, -9.3e18L, -9.3e18}, {2, 1e300L, 1e300}, {2, -1e300L, -1e300},
  };
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<double>(protocol::RoundDecimal(c.Digits, c.Value)), c.Expected) << double(c.Value);
  // Compared in extended precision, because 1e4000 is beyond the range of a double.
  EXPECT_EQ(protocol::RoundDecimal(2, 1e4000L), 1e4000L);
  EXPECT_EQ(protocol::RoundDecimal(2, inf), inf);
  EXPECT_EQ(protocol::RoundDecimal(2, -inf), -inf);
  EXPECT_TRUE(std::isnan(protocol::RoundDecimal(2, std::numeric_limits<long double>::quiet_NaN())));
}

// The money figures take a double-precision shortcut; it must give, bit for bit, the double of
// the extended rounding, on volumes times prices as the driver forms them and on values that sit
// right at a half or a whole hundredth.
TEST(RoundDecimal, HundredthsShortcutMatchesTheExtendedRounding) {
  // A fixed seed repeats the same draws, so a mismatch can be reproduced with the same standard
  // library; another library's distributions may draw differently.
  std::mt19937_64 rng(20261218);
  std::uniform_int_distribution<int64_t> hundredths(0, 99999999);
  std::uniform_int_distribution<int> pricePick(1, 9999);
  // Comparing the bytes tells -0.0 from 0.0, which == would not.
  auto same = [](long double v) {
    const double expected = static_cast<double>(protocol::RoundDecimal(2, v));
    const double got = protocol::RoundToHundredths(v);
    return std::memcmp(&expected, &got, sizeof got) == 0;
  };
  // Only the first four mismatches are reported singly; the count goes on for the check after the
  // loop.
  int mismatches = 0;
  for (int i = 0; i < 300000; ++i) {
    const double volume = static_cast<double>(hundredths(rng)) / 100.0;
    const double price = pricePick(rng) / 100.0;
    // Both factors are widened first; a product of doubles would already be rounded to 53 bits.
    const long double product = static_cast<long double>(volume) * static_cast<long double>(price);
    // A draw of 1234 gives 12.345, a tie between two hundredths.
    const long double half = (static_cast<long double>(hundredths(rng)) + 0.5L) / 100.0L;
    const long double whole = static_cast<long double>(hundredths(rng)) / 100.0L;
    for (const long double v : {product, -product, half, -half, whole, std::nextafter(half, 0.0L),
                                std::nextafter(whole, 1e30L), (static_cast<long double>(volume) + whole) / 2})
      if (!same(v) && ++mismatches < 5) ADD_FAILURE() << "value " << static_cast<double>(v);
  }
  EXPECT_EQ(mismatches, 0);
  // Values the draws do not reach. Times 100, 9.0e13 and 9.1e13 lie on either side of 2^53, about
  // 9.007e15, up to which a double holds every whole number.
  for (const long double v : {0.0L, -0.0L, 1.005L, 2.345L, -2.345L, 0.004999L, 9.0e13L, 9.1e13L, 1e300L,
                              std::numeric_limits<long double>::infinity()})
    EXPECT_TRUE(same(v)) << static_cast<double>(v);
}

struct TotalizerCase {
  Bytes Reply;
  double Expected;
};

TEST(DecodeTotalizer, TenDigitsOfBytesThreeToSeven) {
  // Each byte holds two digits, high nibble first, and the total counts hundredths: 00 12 34 56 78
  // is 12345678, or 123456.78. For 0xAB the sum is 10 * 10 + 11 = 111, or 1.11.
  const TotalizerCase cases[] = {
      {{0xFF, 0xFF, 0xFF, 0x00, 0x12, 0x34, 0x56, 0x78}, 123456.78}, // bytes 0 to 2 are not read
      {sim::wire::CounterReply(0), 0.0},
      {sim::wire::CounterReply(9999999999), 99999999.99},
      {sim::wire::CounterReply(1), 0.01},
      {{0, 0, 0, 0x00, 0x00, 0x00, 0x00, 0xAB}, 1.11}, // nibbles above 9 count as they are
      {sim::wire::CounterReply(1000000000), 10000000.0},
  };
  // The decoder gets a bare pointer without a length, so every Reply in the table needs at least
  // eight bytes.
  for (const auto& c : cases) EXPECT_EQ(protocol::DecodeTotalizer(c.Reply.data()), c.Expected) << fake::Hex(c.Reply);
}

TEST(MapState, EveryStateNibble) {
  using protocol::StateKind;
  struct Expect {
    StateKind Kind;
    int Code; // -1: the state byte itself
    bool DataValid;
  };
  // Indexed by the low nibble of the state byte. The code 0 in the Hold rows is not compared.
  const Expect byNibble[16] = {
      {StateKind::Fixed, 0xC0, false}, {StateKind::Fixed, -1, false}, {StateKind::Fixed, 0xE1, false},
      {StateKind::Fixed, 0xE1, false}, {StateKind::Fixed, -1, false}, {StateKind::Fixed, -1, false},
      {StateKind::Fixed, -1, false},   {StateKind::Fixed, -1, false}, {StateKind::Hold, 0, true},
      {StateKind::Fixed, -1, false},   {StateKind::Hold, 0, true},    {StateKind::Hold, 0, true},
      {StateKind::Fixed, 0xD9, true},  {StateKind::Fixed, -1, false}, {StateKind::Fixed, 0xD9, true},
      {StateKind::Fixed, 0xD9, true},
  };
  // Different high nibbles show that they do not affect the kind or the validity. They matter only
  // where the code is the state byte itself: 0x41 gives 0x41, while 0x42 gives 0xE1.
  for (const int high : {0x00, 0x40, 0xF0}) {
    for (int n = 0; n < 16; ++n) {
      const auto state = static_cast<uint8_t>(high | n);
      SCOPED_TRACE("state " + std::to_string(state));
      const auto m = protocol::MapState(state);
      EXPECT_EQ(m.Kind, byNibble[n].Kind);
      EXPECT_EQ(m.DataValid, byNibble[n].DataValid);
      if (m.Kind == StateKind::Fixed) {
        EXPECT_EQ(m.Code, byNibble[n].Code < 0 ? state : byNibble[n].Code);
      }
    }
  }
}

TEST(ModeCommand, OnlyModesZeroToTwoHaveAByte) {
  // The expected command is an int so that -1, a mode that is refused, cannot be taken for a byte.
  const std::pair<uint8_t, int> cases[] = {{0, 0x70}, {1, 0x60}, {2, 0x80}, {3, -1}, {5, -1}, {255, -1}};
  for (const auto& [mode, command] : cases) {
    uint8_t byte = 0xEE;
    EXPECT_EQ(protocol::ModeCommand(mode, byte), command >= 0) << int(mode);
    // The byte is checked only for an accepted mode; what a refused one leaves in it is not laid
    // down here.
    if (command >= 0) {
      EXPECT_EQ(byte, command) << int(mode);
    }
  }
}

} // namespace
