// The wire protocol on its own: the digit-position number encoding, the totalizer counter, the
// status reply layouts and the dispenser states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "driver/Protocol.h"
#include "vesk/Exceptions.h"
#include "sim/Replies.h"
#include "tests/support/FakeDispatcher.h"

namespace {

using protocol::DigitLayout;
using protocol::kMoneyDigits;
using protocol::kPriceDigits;
using protocol::kVolumeDigits;
using Bytes = std::vector<uint8_t>;

// Each expected byte holds a decimal digit in its high nibble and a place number in its low
// nibble. The digits are those of the value in hundredths: 12.34 is the count 1234, padded to the
// five volume digits 0, 1, 2, 3, 4 and tagged 3 to 7, which gives 03 14 25 36 47.
struct EncodeCase {
  const char* Name;
  double Value;
  DigitLayout Layout;
  Bytes Expected;
};

// Returns the encoded bytes as hex text. On an overrun it returns a message instead, which equals
// no expected dump, so the caller's comparison fails and shows the whole buffer.
std::string Encode(double Value, const DigitLayout& Layout) {
  uint8_t out[8];
  // 0xEE works as a marker because its high nibble, 14, is no decimal digit, so a correctly
  // encoded byte cannot be mistaken for an untouched one.
  std::memset(out, 0xEE, sizeof out);
  protocol::EncodeDigits(Value, Layout, out);
  for (std::size_t i = static_cast<std::size_t>(Layout.Digits); i < sizeof out; ++i)
    if (out[i] != 0xEE) return "wrote beyond its digits: " + fake::Hex(out, sizeof out);
  return fake::Hex(out, static_cast<std::size_t>(Layout.Digits));
}

// The hundredths count is rounded half to even, and at extended precision. 0.125 gives exactly
// 12.5 and goes to 12, 0.375 gives 37.5 and goes to 38. 12.345 is held slightly above its decimal
// value, so its product stays just over 1234.5 and goes to 1235; rounding the product to double
// first would make it an exact half and give 1234.
TEST(EncodeDigits, DigitBytesOfEachNumber) {
  const EncodeCase cases[] = {
      {.Name = "volume 12.34", .Value = 12.34, .Layout = kVolumeDigits, .Expected = {0x03, 0x14, 0x25, 0x36, 0x47}},
      {.Name = "volume 0", .Value = 0.0, .Layout = kVolumeDigits, .Expected = {0x03, 0x04, 0x05, 0x06, 0x07}},
      {.Name = "volume 999.99, the largest sent whole",
       .Value = 999.99,
       .Layout = kVolumeDigits,
       .Expected = {0x93, 0x94, 0x95, 0x96, 0x97}},
      {.Name = "volume 0.125: an exact half goes to even (12)",
       .Value = 0.125,
       .Layout = kVolumeDigits,
       .Expected = {0x03, 0x04, 0x05, 0x16, 0x27}},
      {.Name = "volume 0.375: an exact half goes to even (38)",
       .Value = 0.375,
       .Layout = kVolumeDigits,
       .Expected = {0x03, 0x04, 0x05, 0x36, 0x87}},
      {.Name = "volume 12.345: the extended product lies above the half",
       .Value = 12.345,
       .Layout = kVolumeDigits,
       .Expected = {0x03, 0x14, 0x25, 0x36, 0x57}},
      {.Name = "volume -0.0", .Value = -0.0, .Layout = kVolumeDigits, .Expected = {0x03, 0x04, 0x05, 0x06, 0x07}},
      {.Name = "volume -0.004 rounds to 0",
       .Value = -0.004,
       .Layout = kVolumeDigits,
       .Expected = {0x03, 0x04, 0x05, 0x06, 0x07}},
      {.Name = "money 45.60", .Value = 45.60, .Layout = kMoneyDigits, .Expected = {0x02, 0x03, 0x44, 0x55, 0x66, 0x07}},
      {.Name = "money 9999.99",
       .Value = 9999.99,
       .Layout = kMoneyDigits,
       .Expected = {0x92, 0x93, 0x94, 0x95, 0x96, 0x97}},
      {.Name = "price 45.60, lowest place first",
       .Value = 45.60,
       .Layout = kPriceDigits,
       .Expected = {0x05, 0x64, 0x53, 0x42}},
      {.Name = "price 12.34", .Value = 12.34, .Layout = kPriceDigits, .Expected = {0x45, 0x34, 0x23, 0x12}},
      {.Name = "price 99.99, the largest",
       .Value = 99.99,
       .Layout = kPriceDigits,
       .Expected = {0x95, 0x94, 0x93, 0x92}},
      {.Name = "volume 999.994 rounds down to the largest",
       .Value = 999.994,
       .Layout = kVolumeDigits,
       .Expected = {0x93, 0x94, 0x95, 0x96, 0x97}},
      {.Name = "price 0.005: the extended product lies above the half",
       .Value = 0.005,
       .Layout = kPriceDigits,
       .Expected = {0x15, 0x04, 0x03, 0x02}},
  };
  for (const auto& c : cases) EXPECT_EQ(Encode(c.Value, c.Layout), fake::Hex(c.Expected)) << c.Name;
}

// The layout is part of the case because the limit depends on it: 123.45 is refused as a price,
// which has four digits, but would fit the five digits of a volume.
struct FailCase {
  const char* Name;
  double Value;
  DigitLayout Layout;
};

// A value is refused when its rounded count is negative, needs more digits than the layout has, or
// is not a finite 32-bit number. The sign counts after rounding: -0.004 becomes 0 and encodes,
// while -0.05 becomes -5 and raises. -1000.00 is the count -100000, whose last five digits are all
// zero, so looking at the sent digits alone would miss it. NaN compares false with every bound, so
// a check that only asks whether a value is too large or too small would let it through.
TEST(EncodeDigits, ValuesThatDoNotEncodeRaiseAndWriteNothing) {
  const double inf = std::numeric_limits<double>::infinity();
  const FailCase cases[] = {
      {.Name = "-0.05: a negative hundredths digit", .Value = -0.05, .Layout = kVolumeDigits},
      {.Name = "-1234: the first digits are zero, a later one negative", .Value = -1234.0, .Layout = kVolumeDigits},
      {.Name = "-1000.00: every place sent is zero, the rest is negative", .Value = -1000.0, .Layout = kVolumeDigits},
      {.Name = "volume 1234.56: a thousands place the preset does not carry",
       .Value = 1234.56,
       .Layout = kVolumeDigits},
      {.Name = "volume 999.995 rounds up past the largest", .Value = 999.995, .Layout = kVolumeDigits},
      {.Name = "money 12345.67: a ten-thousands place the preset does not carry",
       .Value = 12345.67,
       .Layout = kMoneyDigits},
      {.Name = "price 123.45: a hundreds place the price does not carry", .Value = 123.45, .Layout = kPriceDigits},
      {.Name = "volume at the top of the 32-bit range", .Value = 21474836.47, .Layout = kVolumeDigits},
      {.Name = "-45.60 as a price", .Value = -45.60, .Layout = kPriceDigits},
      {.Name = "the lowest 32-bit value has a negative digit", .Value = -21474836.48, .Layout = kMoneyDigits},
      {.Name = "just above the 32-bit range", .Value = 21474836.48, .Layout = kVolumeDigits},
      {.Name = "just below the 32-bit range", .Value = -21474836.49, .Layout = kVolumeDigits},
      {.Name = "far beyond the 64-bit range", .Value = 1e30, .Layout = kMoneyDigits},
      {.Name = "the largest double", .Value = DBL_MAX, .Layout = kVolumeDigits},
      {.Name = "the most negative double", .Value = -DBL_MAX, .Layout = kPriceDigits},
      {.Name = "NaN", .Value = std::nan(""), .Layout = kVolumeDigits},
      {.Name = "NaN as a price", .Value = std::nan(""), .Layout = kPriceDigits},
      {.Name = "infinity", .Value = inf, .Layout = kMoneyDigits},
      {.Name = "minus infinity", .Value = -inf, .Layout = kVolumeDigits},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    uint8_t out[8];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_THROW(protocol::EncodeDigits(c.Value, c.Layout, out), ERangeError);
    // The whole value has to be judged before the first byte is stored. For -0.05 the four leading
    // volume digits are zero, so an encoder that stored as it went would leave 03 04 05 06 in the
    // buffer before it met the negative digit.
    EXPECT_EQ(fake::Hex(out, sizeof out), "[EE,EE,EE,EE,EE,EE,EE,EE]");
  }
}

struct TotalizerCase {
  Bytes Reply;
  double Expected;
};

// Each byte carries two digits, highest first, and the ten-digit count is in hundredths: 00 12 34
// 56 78 is 12345678, or 123456.78. The largest count, 9999999999, does not fit 32 bits, so the sum
// needs a wider type. A byte of AB counts as 10 * 10 + 11 = 111, which gives 1.11.
TEST(DecodeTotalizer, TenDigitsOfBytesThreeToSeven) {
  const TotalizerCase cases[] = {
      {.Reply = {0xFF, 0xFF, 0xFF, 0x00, 0x12, 0x34, 0x56, 0x78}, .Expected = 123456.78}, // bytes 0 to 2 are not read
      {.Reply = sim::wire::CounterReply(0), .Expected = 0.0},
      {.Reply = sim::wire::CounterReply(9999999999), .Expected = 99999999.99},
      {.Reply = sim::wire::CounterReply(1), .Expected = 0.01},
      {.Reply = {0, 0, 0, 0x00, 0x00, 0x00, 0x00, 0xAB}, .Expected = 1.11}, // nibbles above 9 count as they are
      {.Reply = sim::wire::CounterReply(1000000000), .Expected = 10000000.0},
  };
  for (const auto& c : cases) EXPECT_EQ(protocol::DecodeTotalizer(c.Reply.data()), c.Expected) << fake::Hex(c.Reply);
}

// Each reply layout as the poll reads it: figures from the state bits, the auxiliary reading
// and the trailer from the length. Bytes past the reply are zero, as in the poll's receive area.
struct LayoutCase {
  // The defaults describe a reply of zeros with state 0: no figures, no limit, no auxiliary
  // reading, valid digits and a zero trailer. A case names only what differs from that.
  const char* Name;
  Bytes Reply;
  bool CarriesFigures = false;
  bool HasLimit = false;
  bool LimitIsMoney = false;
  // Stays 0 when the state has no limit bit, even if bytes 3 to 5 are not zero, as in the plain
  // 10-byte case.
  int64_t Limit = 0;
  bool DigitsValid = true;
  // Hundredths, so 525 stands for 5.25. It is compared only when DigitsValid is true.
  int64_t Volume = 0;
  bool HasAux = false;
  int Aux = 0;
  bool HasTrailer = true;
  uint8_t Trailer = 0;
};

// Parses the reply from a 255-byte zeroed area, so a group that reaches past a short reply reads
// zeros inside the array. The length is passed apart from the data, since the parser cannot tell
// padding from reply bytes.
void ExpectParsed(const LayoutCase& C) {
  SCOPED_TRACE(C.Name);
  uint8_t area[255] = {};
  std::copy(C.Reply.begin(), C.Reply.end(), area);
  const protocol::StatusReply r = protocol::ParseStatusReply(area, static_cast<uint8_t>(C.Reply.size()));
  EXPECT_EQ(r.State, area[1]);
  EXPECT_EQ(r.CarriesFigures, C.CarriesFigures);
  EXPECT_EQ(r.HasLimit, C.HasLimit);
  EXPECT_EQ(r.LimitIsMoney, C.LimitIsMoney);
  EXPECT_EQ(r.Limit, C.Limit);
  EXPECT_EQ(r.DigitsValid, C.DigitsValid);
  // With a non-decimal digit the volume has no agreed value, so only the flag is checked.
  if (C.DigitsValid) {
    EXPECT_EQ(r.Volume, C.Volume);
  }
  EXPECT_EQ(r.HasAux, C.HasAux);
  if (C.HasAux) {
    EXPECT_EQ(r.AuxThousandths, C.Aux);
  }
  EXPECT_EQ(r.HasTrailer, C.HasTrailer);
  if (C.HasTrailer) {
    EXPECT_EQ(r.Trailer, C.Trailer);
  }
}

// Bit 1 of the state announces a limit and bit 0 makes it money. A limit takes bytes 3 to 5 and
// moves the groups behind it by three: the volume is in bytes 6 to 8 without a limit and in 9 to
// 11 with one. In the 10-byte case with the limit bit, byte 9 is both the trailer and the top of
// the volume, so 07 00 00 reads as 70000.
TEST(ParseStatusReply, FiguresAndTheLimitFollowTheStateBits) {
  const LayoutCase cases[] = {
      {.Name = "10 bytes, no limit",
       .Reply = {0, 0x0C, 0, 0x02, 0x39, 0x40, 0x00, 0x05, 0x25, 0x02},
       .CarriesFigures = true,
       .Volume = 525,
       .Trailer = 0x02},
      {.Name = "13 bytes, litre limit",
       .Reply = {0, 0x0E, 0, 0x00, 0x20, 0x00, 0x02, 0x39, 0x40, 0x00, 0x05, 0x25, 0x01},
       .CarriesFigures = true,
       .HasLimit = true,
       .Limit = 2000,
       .Volume = 525,
       .Trailer = 0x01},
      {.Name = "13 bytes, money limit",
       .Reply = {0, 0x0F, 0, 0x09, 0x12, 0x00, 0x02, 0x39, 0x40, 0x00, 0x05, 0x25, 0x01},
       .CarriesFigures = true,
       .HasLimit = true,
       .LimitIsMoney = true,
       .Limit = 91200,
       .Volume = 525,
       .Trailer = 0x01},
      {.Name = "limit nibbles taken as they are",
       .Reply = {0, 0x0E, 0, 0x00, 0x00, 0xAB, 0, 0, 0, 0, 0, 0, 0},
       .CarriesFigures = true,
       .HasLimit = true,
       .Limit = 111},
      {.Name = "10 bytes with the limit bit: the volume group lies past the reply",
       .Reply = {0, 0x0E, 0, 0x00, 0x20, 0x00, 0x02, 0x39, 0x40, 0x07},
       .CarriesFigures = true,
       .HasLimit = true,
       .Limit = 2000,
       .Volume = 70000,
       .Trailer = 0x07},
  };
  for (const LayoutCase& c : cases) ExpectParsed(c);
}

// The validity check covers the volume group and the spare group before it, but not the limit: AB
// in a limit is accepted as 111, while 0A in the spare group rejects the digits even though the
// volume itself reads 525.
TEST(ParseStatusReply, ANonDecimalDigitMakesTheDigitsInvalid) {
  const LayoutCase cases[] = {
      {.Name = "a non-decimal digit in the spare group",
       .Reply = {0, 0x0C, 0, 0x0A, 0, 0, 0, 0x05, 0x25, 0},
       .CarriesFigures = true,
       .DigitsValid = false},
      {.Name = "a non-decimal digit in the volume group",
       .Reply = {0, 0x0E, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0, 0, 0},
       .CarriesFigures = true,
       .HasLimit = true,
       .DigitsValid = false},
  };
  for (const LayoutCase& c : cases) ExpectParsed(c);
}

// Here the trailer is byte 8 and the auxiliary reading is bytes 9 and 10, present when the flag
// byte holds 0x10. 07 45 is 745 thousandths, and 0F AB is 15 * 100 + 10 * 10 + 11 = 1611. The
// volume group is still read from its usual place: in the 11-byte case the flag byte is also its
// first byte, giving 100003, and in the 12-byte case the group covers the auxiliary bytes, whose
// nibbles make the digits invalid.
TEST(ParseStatusReply, TheElevenAndTwelveByteLayoutsCarryTheAuxiliaryReading) {
  const LayoutCase cases[] = {
      {.Name = "11 bytes, aux flag in byte 6",
       .Reply = {0, 0x00, 0, 0, 0, 0, 0x10, 0, 0x03, 0x07, 0x45},
       .Volume = 100003,
       .HasAux = true,
       .Aux = 745,
       .Trailer = 0x03},
      {.Name = "11 bytes, flag clear",
       .Reply = {0, 0x00, 0, 0, 0, 0, 0x00, 0, 0x03, 0x07, 0x45},
       .Volume = 3,
       .Trailer = 0x03},
      {.Name = "12 bytes, aux flag in byte 7, nibbles as they are",
       .Reply = {0, 0x02, 0, 0, 0, 0, 0, 0x10, 0x04, 0x0F, 0xAB, 0x09},
       .HasLimit = true,
       .DigitsValid = false,
       .HasAux = true,
       .Aux = 1611,
       .Trailer = 0x04},
  };
  for (const LayoutCase& c : cases) ExpectParsed(c);
}

// State 0x41 has the money bit without the limit bit, and must report neither a limit nor money.
TEST(ParseStatusReply, TheTrailerIsTheLastByte) {
  const LayoutCase cases[] = {
      {.Name = "20 bytes: the last byte",
       .Reply = {0, 0x41, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x09},
       .Trailer = 0x09},
      {.Name = "1 byte", .Reply = {0x05}, .Trailer = 0x05},
      {.Name = "empty", .Reply = {}, .HasTrailer = false},
  };
  for (const LayoutCase& c : cases) ExpectParsed(c);
}

// Checks the length limit from both sides. At 32 bytes the last byte of the area is zero, so the
// test looks at HasTrailer, because a zero Trailer could also be a real one.
TEST(ParseStatusReply, AThirtyOneByteReplyEndsInItsTrailerAndALongerOneHasNone) {
  uint8_t area[255] = {};
  area[30] = 0x31;
  EXPECT_EQ(protocol::ParseStatusReply(area, 31).Trailer, 0x31) << "a 31-byte reply's trailer is its last byte";
  EXPECT_FALSE(protocol::ParseStatusReply(area, 32).HasTrailer);
}

// The twelve nibbles are tested at once: every byte value in every place, the others decimal.
TEST(ParseStatusReply, DigitsAreValidExactlyWhenEveryNibbleIsDecimal) {
  for (int place = 0; place < 6; ++place)
    for (int value = 0; value < 256; ++value) {
      // Six bytes hold the twelve nibbles under test. The two 0xFF bytes behind them are not
      // decimal, so the result would be wrong for valid digits if they took part in the check.
      uint8_t groups[8] = {0x12, 0x34, 0x56, 0x78, 0x90, 0x99, 0xFF, 0xFF};
      groups[place] = static_cast<uint8_t>(value);
      const bool decimal = (value >> 4) <= 9 && (value & 0x0F) <= 9;
      EXPECT_EQ(protocol::AllDecimal(groups), decimal) << "place " << place << " byte " << value;
    }
}

// Every three bytes of a group, non-decimal nibbles taken as they are, whatever byte follows:
// the group read at once gives what reading it digit by digit gives.
TEST(PackedGroup, EveryGroupOfThreeBytes) {
  // Runs through all 16777216 groups. The largest, FF FF FF, gives 165 * 10101 = 1666665, well
  // inside int32_t.
  for (uint32_t bytes = 0; bytes < (1u << 24); ++bytes) {
    // The fourth byte changes with the group, so a read that let it leak into the result would
    // show up as a mismatch.
    const uint8_t group[4] = {static_cast<uint8_t>(bytes >> 16), static_cast<uint8_t>(bytes >> 8),
                              static_cast<uint8_t>(bytes), static_cast<uint8_t>(bytes * 7)};
    int32_t expected = 0;
    for (int i = 0; i < 3; ++i) expected = expected * 100 + (group[i] >> 4) * 10 + (group[i] & 0x0F);
    const int32_t got = protocol::PackedGroup(group);
    if (got != expected) {
      ADD_FAILURE() << "bytes " << std::hex << bytes << ": " << std::dec << got << " instead of " << expected;
      // One failure is enough; a broken reader could otherwise report millions of them.
      break;
    }
  }
}

// Only the low nibble selects the row, while a code of -1 returns the full byte: 0x41 gives 0x41,
// but 0x42 gives 0xE1. Data validity follows no single bit: nibbles 9 and D have bit 3 set like
// their neighbours, yet their data is not valid, so the table spells out each row.
TEST(MapState, EveryStateNibble) {
  using protocol::StateKind;
  struct Expect {
    StateKind Kind;
    int Code; // -1: the state byte itself
    bool DataValid;
  };
  const Expect byNibble[16] = {
      {.Kind = StateKind::Fixed, .Code = 0xC0, .DataValid = false},
      {.Kind = StateKind::Fixed, .Code = -1, .DataValid = false},
      {.Kind = StateKind::Fixed, .Code = 0xE1, .DataValid = false},
      {.Kind = StateKind::Fixed, .Code = 0xE1, .DataValid = false},
      {.Kind = StateKind::Fixed, .Code = -1, .DataValid = false},
      {.Kind = StateKind::Fixed, .Code = -1, .DataValid = false},
      {.Kind = StateKind::Fixed, .Code = -1, .DataValid = false},
      {.Kind = StateKind::Fixed, .Code = -1, .DataValid = false},
      {.Kind = StateKind::Hold, .Code = 0, .DataValid = true},
      {.Kind = StateKind::Fixed, .Code = -1, .DataValid = false},
      {.Kind = StateKind::Hold, .Code = 0, .DataValid = true},
      {.Kind = StateKind::Hold, .Code = 0, .DataValid = true},
      {.Kind = StateKind::Fixed, .Code = 0xD9, .DataValid = true},
      {.Kind = StateKind::Fixed, .Code = -1, .DataValid = false},
      {.Kind = StateKind::Fixed, .Code = 0xD9, .DataValid = true},
      {.Kind = StateKind::Fixed, .Code = 0xD9, .DataValid = true},
  };
  // Three different high nibbles show that the upper bits do not affect the kind, the validity or
  // the fixed codes.
  for (const int high : {0x00, 0x40, 0xF0}) {
    for (int n = 0; n < 16; ++n) {
      const auto state = static_cast<uint8_t>(high | n);
      SCOPED_TRACE("state " + std::to_string(state));
      const auto m = protocol::MapState(state);
      EXPECT_EQ(m.Kind, byNibble[n].Kind);
      EXPECT_EQ(m.DataValid, byNibble[n].DataValid);
      // A Hold state has no code of its own to compare; the 0 in its table rows is only a filler.
      if (m.Kind == StateKind::Fixed) {
        EXPECT_EQ(m.Code, byNibble[n].Code < 0 ? state : byNibble[n].Code);
      }
    }
  }
}

// The command bytes do not rise with the mode (0x70, 0x60, 0x80), so they cannot be computed from
// it. A mode without a command is reported by the false result, and callers must test that before
// using the byte.
TEST(ModeCommand, OnlyModesZeroToTwoHaveAByte) {
  struct Case {
    uint8_t Mode;
    int Command; // -1: none
  };
  const Case cases[] = {{.Mode = 0, .Command = 0x70}, {.Mode = 1, .Command = 0x60}, {.Mode = 2, .Command = 0x80},
                        {.Mode = 3, .Command = -1},   {.Mode = 5, .Command = -1},   {.Mode = 255, .Command = -1}};
  for (const auto& [mode, command] : cases) {
    uint8_t byte = 0xEE;
    EXPECT_EQ(protocol::ModeCommand(mode, byte), command >= 0) << int(mode);
    // For a refused mode only the return value is checked; what the output byte then holds is left
    // open.
    if (command >= 0) {
      EXPECT_EQ(byte, command) << int(mode);
    }
  }
}

} // namespace
