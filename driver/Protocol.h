// The dispenser's wire protocol: command bytes, the digit-position number encoding, the reply
// layouts, and the host status codes a dispenser state maps to. Pure functions on bytes and
// numbers; the rounding of the figures is in decimal/Decimal.h.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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
// The bytes of a status reply that its layouts reach (the trailer of a 31-byte reply, and the
// groups read eight bytes at a time), at the start of the receive area.
constexpr std::size_t kReplyLayoutArea = 32;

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

// Bytes of packed decimal, high nibble first, as an integer (nibbles taken as they are).
inline int64_t PackedValue(const uint8_t* Bytes, std::size_t Count) {
  int64_t value = 0;
  for (std::size_t i = 0; i < Count; ++i) value = value * 100 + (Bytes[i] >> 4) * 10 + (Bytes[i] & 0x0F);
  return value;
}

// A group of three bytes (six digits) the same way. At most 1666665 with every nibble 15, so it
// fits 32 bits: 64-bit arithmetic costs a 32-bit build several instructions a step, on every poll.
// The three bytes are taken at once, with the byte after them (Bytes has at least four): each
// byte 16 h + l becomes 10 h + l by subtracting 6 h, which never borrows from the next byte.
inline int32_t PackedGroup(const uint8_t* Bytes) {
  if constexpr (std::endian::native != std::endian::little) {
    int32_t value = 0;
    for (int i = 0; i < 3; ++i) value = value * 100 + (Bytes[i] >> 4) * 10 + (Bytes[i] & 0x0F);
    return value;
  } else {
    uint32_t w = 0;
    std::memcpy(&w, Bytes, 4);
    w -= 6 * ((w >> 4) & 0x0F0F0F0F);
    return static_cast<int32_t>((w & 0xFF) * 10000 + ((w >> 8) & 0xFF) * 100 + ((w >> 16) & 0xFF));
  }
}

// True when every nibble of two groups (six bytes) is a decimal digit. The nibbles are tested
// four bytes at a time: adding 6 to a nibble above 9 carries into the bit above it. The second
// load takes bytes 4 to 7 (Groups has at least eight) and masks off the two past the groups; a
// load of exactly bytes 4 and 5 would be read back from two narrower stores, which stalls.
inline bool AllDecimal(const uint8_t* Groups) {
  uint32_t first = 0;
  uint32_t second = 0;
  std::memcpy(&first, Groups, 4);
  std::memcpy(&second, Groups + 4, 4);
  constexpr uint32_t kFirstTwo = std::endian::native == std::endian::little ? 0x0000FFFF : 0xFFFF0000;
  auto bad = [](uint32_t x, uint32_t Mask) {
    const uint32_t nibbles = 0x0F0F0F0F & Mask;
    const uint32_t six = 0x06060606 & Mask;
    return (((x & nibbles) + six) | (((x >> 4) & nibbles) + six)) & (0x10101010 & Mask);
  };
  return (bad(first, 0xFFFFFFFF) | bad(second, kFirstTwo)) == 0;
}

// ---- Status replies

// Host status codes of a poll. What each means to the host is the host's; these are the states
// they are given for.
constexpr uint8_t kStatusIdle = 0xC0;       // state 0; a filling held at its preset (hold rule)
constexpr uint8_t kStatusStopped = 0xD1;    // states 8, 10, 11 before the preset, fuel dispensed
constexpr uint8_t kStatusFilling = 0xD9;    // states 12, 14, 15: fuel flowing
constexpr uint8_t kStatusAuthorised = 0xE1; // states 2, 3
// Other states (1, 4-7, 9, 13) pass to the host as their whole state byte.

// The host status code of a dispenser state byte, for the states outside the hold rule.
enum class StateKind { Fixed, Hold };
struct StateMapping {
  StateKind Kind;
  uint8_t Code;   // for Fixed
  bool DataValid; // the state carries filling figures
};
inline StateMapping MapState(uint8_t State) {
  switch (State & 0x0F) {
  case 0x0:
    return {StateKind::Fixed, kStatusIdle, false};
  case 0x2:
  case 0x3:
    return {StateKind::Fixed, kStatusAuthorised, false};
  case 0x8:
  case 0xA:
  case 0xB:
    return {StateKind::Hold, 0, true};
  case 0xC:
  case 0xE:
  case 0xF:
    return {StateKind::Fixed, kStatusFilling, true};
  default:
    return {StateKind::Fixed, State, false}; // 1, 4-7, 9, 13 pass through whole
  }
}

// What a status reply of Length bytes carries, read from its layout. R is the poll's receive
// area: at least 32 bytes, zero past the reply. Nibbles are taken as they are.
//
//   length 10: R[3..5] spare group, R[6..8] volume group, R[9] trailer
//   length 13: R[3..5] limit group, R[6..8] spare, R[9..11] volume, R[12] trailer
//   length 11, 12: R[6] (11) or R[7] (12) bit 4 flags the auxiliary reading in the low nibble of
//              R[9] and both nibbles of R[10]; R[8] trailer
//   other lengths 1..31: the trailer is the last byte
//
// Bit 1 of the state byte puts the limit group first (bit 0 too: it is money, else litres) and
// moves the volume group three bytes on; the figures follow the state bits, not the length.
// Every field is set by ParseStatusReply, which builds it without a zero fill first (on 32-bit
// x86 the fill is a string instruction that costs more than the parse).
struct StatusReply {
  uint8_t State;       // R[1]
  bool CarriesFigures; // a 10- or 13-byte reply, the layouts with a volume group
  bool HasLimit;       // state bit 1
  bool LimitIsMoney;   // state bits 1 and 0
  int32_t Limit;       // hundredths of a litre or of money (0 without a limit group)
  bool DigitsValid;    // every nibble of the spare and volume groups is a decimal digit
  int32_t Volume;      // hundredths of a litre (0 unless DigitsValid)
  bool HasAux;         // an 11- or 12-byte reply with the flag set
  int AuxThousandths;  // three digits (0 without a reading)
  bool HasTrailer;     // false for a length of 0 or above 31
  uint8_t Trailer;     // 0 without one
};

// Inline: it runs on every poll.
inline StatusReply ParseStatusReply(const uint8_t* R, uint8_t Length);

// The host's trailer code: 0 for a trailer byte of 0 or 1, else the byte + 0x40; false when
// that sum does not fit a byte.
inline bool TrailerCode(uint8_t Trailer, uint8_t& Code) {
  if (Trailer <= 1) {
    Code = 0;
    return true;
  }
  if (Trailer >= 192) return false;
  Code = static_cast<uint8_t>(Trailer + 0x40);
  return true;
}

// ---- Reply acceptance

// The reply handler accepts a reply of this many bytes or more and tells the dispatcher so.
constexpr uint8_t kShortestAcceptedReply = 5;
constexpr uint8_t kReplyAccepted = 1; // ReportReplyState values
constexpr uint8_t kReplyRejected = 3;

// The counter reply: 8 bytes, ten digits in bytes 3..7.
constexpr uint8_t kCounterReplyLength = 8;

inline StatusReply ParseStatusReply(const uint8_t* R, uint8_t Length) {
  StatusReply r;
  r.State = R[1];
  r.CarriesFigures = Length == 10 || Length == 13;
  r.HasLimit = (r.State & 0x02) != 0;
  r.LimitIsMoney = r.HasLimit && (r.State & 0x01) != 0;
  r.Limit = r.HasLimit ? PackedGroup(R + 3) : 0;
  const uint8_t* volume = r.HasLimit ? R + 9 : R + 6;
  r.DigitsValid = AllDecimal(volume - 3);
  r.Volume = r.DigitsValid ? PackedGroup(volume) : 0;
  const bool auxLayout = Length == 11 || Length == 12;
  r.HasAux = auxLayout && (R[Length - 5] & 0x10) != 0;
  r.AuxThousandths = r.HasAux ? (R[9] & 0x0F) * 100 + (R[10] >> 4) * 10 + (R[10] & 0x0F) : 0;
  r.HasTrailer = auxLayout || (Length >= 1 && Length <= 31);
  r.Trailer = auxLayout ? R[8] : r.HasTrailer ? R[Length - 1] : 0;
  return r;
}

} // namespace protocol
