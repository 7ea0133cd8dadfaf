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

struct EncodeCase {
  const char* Name;
  double Value;
  DigitLayout Layout;
  Bytes Expected;
};

std::string Encode(double Value, const DigitLayout& Layout) {
  uint8_t out[8];
  std::memset(out, 0xEE, sizeof out);
  protocol::EncodeDigits(Value, Layout, out);
  for (std::size_t i = static_cast<std::size_t>(Layout.Digits); i < sizeof out; ++i)
    if (out[i] != 0xEE) return "wrote beyond its digits: " + fake::Hex(out, sizeof out);
  return fake::Hex(out, static_cast<std::size_t>(Layout.Digits));
}

TEST(EncodeDigits, DigitBytesOfEachNumber) {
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
    EXPECT_EQ(fake::Hex(out, sizeof out), "[EE,EE,EE,EE,EE,EE,EE,EE]");
  }
}

struct TotalizerCase {
  Bytes Reply;
  double Expected;
};

TEST(DecodeTotalizer, TenDigitsOfBytesThreeToSeven) {
  const TotalizerCase cases[] = {
      {{0xFF, 0xFF, 0xFF, 0x00, 0x12, 0x34, 0x56, 0x78}, 123456.78}, // bytes 0 to 2 are not read
      {sim::wire::CounterReply(0), 0.0},
      {sim::wire::CounterReply(9999999999), 99999999.99},
      {sim::wire::CounterReply(1), 0.01},
      {{0, 0, 0, 0x00, 0x00, 0x00, 0x00, 0xAB}, 1.11}, // nibbles above 9 count as they are
      {sim::wire::CounterReply(1000000000), 10000000.0},
  };
  for (const auto& c : cases) EXPECT_EQ(protocol::DecodeTotalizer(c.Reply.data()), c.Expected) << fake::Hex(c.Reply);
}

// Each reply layout as the poll reads it: figures from the state bits, the auxiliary reading
// and the trailer from the length. Bytes past the reply are zero, as in the poll's receive area.
TEST(ParseStatusReply, EachLayout) {
  struct Case {
    const char* Name;
    Bytes Reply;
    bool CarriesFigures = false;
    bool HasLimit = false;
    bool LimitIsMoney = false;
    int64_t Limit = 0;
    bool DigitsValid = true;
    int64_t Volume = 0;
    bool HasAux = false;
    int Aux = 0;
    bool HasTrailer = true;
    uint8_t Trailer = 0;
  };
  const Case cases[] = {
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
      {.Name = "a non-decimal digit in the spare group",
       .Reply = {0, 0x0C, 0, 0x0A, 0, 0, 0, 0x05, 0x25, 0},
       .CarriesFigures = true,
       .DigitsValid = false},
      {.Name = "a non-decimal digit in the volume group",
       .Reply = {0, 0x0E, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0, 0, 0},
       .CarriesFigures = true,
       .HasLimit = true,
       .DigitsValid = false},
      {.Name = "10 bytes with the limit bit: the volume group lies past the reply",
       .Reply = {0, 0x0E, 0, 0x00, 0x20, 0x00, 0x02, 0x39, 0x40, 0x07},
       .CarriesFigures = true,
       .HasLimit = true,
       .Limit = 2000,
       .Volume = 70000,
       .Trailer = 0x07},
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
      {.Name = "20 bytes: the last byte",
       .Reply = {0, 0x41, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x09},
       .Trailer = 0x09},
      {.Name = "1 byte", .Reply = {0x05}, .Trailer = 0x05},
      {.Name = "empty", .Reply = {}, .HasTrailer = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    uint8_t area[255] = {};
    std::copy(c.Reply.begin(), c.Reply.end(), area);
    const protocol::StatusReply r = protocol::ParseStatusReply(area, static_cast<uint8_t>(c.Reply.size()));
    EXPECT_EQ(r.State, area[1]);
    EXPECT_EQ(r.CarriesFigures, c.CarriesFigures);
    EXPECT_EQ(r.HasLimit, c.HasLimit);
    EXPECT_EQ(r.LimitIsMoney, c.LimitIsMoney);
    EXPECT_EQ(r.Limit, c.Limit);
    EXPECT_EQ(r.DigitsValid, c.DigitsValid);
    if (c.DigitsValid) {
      EXPECT_EQ(r.Volume, c.Volume);
    }
    EXPECT_EQ(r.HasAux, c.HasAux);
    if (c.HasAux) {
      EXPECT_EQ(r.AuxThousandths, c.Aux);
    }
    EXPECT_EQ(r.HasTrailer, c.HasTrailer);
    if (c.HasTrailer) {
      EXPECT_EQ(r.Trailer, c.Trailer);
    }
  }
  uint8_t area[255] = {};
  area[30] = 0x31;
  EXPECT_EQ(protocol::ParseStatusReply(area, 31).Trailer, 0x31) << "a 31-byte reply's trailer is its last byte";
  EXPECT_FALSE(protocol::ParseStatusReply(area, 32).HasTrailer);
}

// The twelve nibbles are tested at once: every byte value in every place, the others decimal.
TEST(ParseStatusReply, DigitsAreValidExactlyWhenEveryNibbleIsDecimal) {
  for (int place = 0; place < 6; ++place)
    for (int value = 0; value < 256; ++value) {
      uint8_t groups[8] = {0x12, 0x34, 0x56, 0x78, 0x90, 0x99, 0xFF, 0xFF};
      groups[place] = static_cast<uint8_t>(value);
      const bool decimal = (value >> 4) <= 9 && (value & 0x0F) <= 9;
      EXPECT_EQ(protocol::AllDecimal(groups), decimal) << "place " << place << " byte " << value;
    }
}

TEST(MapState, EveryStateNibble) {
  using protocol::StateKind;
  struct Expect {
    StateKind Kind;
    int Code; // -1: the state byte itself
    bool DataValid;
  };
  const Expect byNibble[16] = {
      {StateKind::Fixed, 0xC0, false}, {StateKind::Fixed, -1, false}, {StateKind::Fixed, 0xE1, false},
      {StateKind::Fixed, 0xE1, false}, {StateKind::Fixed, -1, false}, {StateKind::Fixed, -1, false},
      {StateKind::Fixed, -1, false},   {StateKind::Fixed, -1, false}, {StateKind::Hold, 0, true},
      {StateKind::Fixed, -1, false},   {StateKind::Hold, 0, true},    {StateKind::Hold, 0, true},
      {StateKind::Fixed, 0xD9, true},  {StateKind::Fixed, -1, false}, {StateKind::Fixed, 0xD9, true},
      {StateKind::Fixed, 0xD9, true},
  };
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
  const std::pair<uint8_t, int> cases[] = {{0, 0x70}, {1, 0x60}, {2, 0x80}, {3, -1}, {5, -1}, {255, -1}};
  for (const auto& [mode, command] : cases) {
    uint8_t byte = 0xEE;
    EXPECT_EQ(protocol::ModeCommand(mode, byte), command >= 0) << int(mode);
    if (command >= 0) {
      EXPECT_EQ(byte, command) << int(mode);
    }
  }
}

} // namespace
