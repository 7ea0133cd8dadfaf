// Well-formed dispenser replies, built from the reply layouts in sim/Wire.h: what the simulated
// dispenser sends, and what the tests, the fuzzer's seeds and the benchmarks hand to the driver.
// Figures are whole hundredths (litres or currency units) and travel as six-digit packed-decimal
// groups. A deliberately malformed reply (garbage, a length no layout has, a digit above 9) is
// best written as its raw bytes, or as one of these with the bad byte set afterwards.
//
// Written from the layouts alone, never from the driver's decoder.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/Wire.h"

namespace sim::wire {

using ReplyBytes = std::vector<uint8_t>;

namespace detail {

inline ReplyBytes Status(std::size_t Length, uint8_t State, uint8_t Address) {
  ReplyBytes r(Length, 0);
  r[kAddressByte] = Address;
  r[kStateByte] = State;
  return r;
}

inline ReplyBytes Aux(std::size_t Length, std::size_t FlagAt, uint8_t State, std::optional<int> Thousandths,
                      uint8_t Trailer, uint8_t Address) {
  ReplyBytes r = Status(Length, State, Address);
  if (Thousandths) {
    const int v = *Thousandths < 0 ? 0 : *Thousandths % 1000;
    r[FlagAt] = kAuxFlagBit;
    r[kAuxHundredsAt] = static_cast<uint8_t>(v / 100);
    r[kAuxTensUnitsAt] = static_cast<uint8_t>((v / 10 % 10) << 4 | v % 10);
  }
  r[kAuxTrailerAt] = Trailer;
  return r;
}

} // namespace detail

// 10 bytes: the state byte, the spare group (R[3..5]), the volume group (R[6..8]) and the trailer
// (R[9]); a filling without a preset.
inline ReplyBytes StatusReply10(uint8_t State, int64_t Spare, int64_t Volume, uint8_t Trailer, uint8_t Address = 0) {
  ReplyBytes r = detail::Status(kFillingReplyLength, State, Address);
  PackGroup(Spare, r.data() + kSpareAt10);
  PackGroup(Volume, r.data() + kVolumeAt10);
  r.back() = Trailer;
  return r;
}

// 13 bytes: the state byte, the limit group (R[3..5]), the spare group (R[6..8]), the volume
// group (R[9..11]) and the trailer (R[12]); a filling to a preset.
inline ReplyBytes StatusReply13(uint8_t State, int64_t Limit, int64_t Spare, int64_t Volume, uint8_t Trailer,
                                uint8_t Address = 0) {
  ReplyBytes r = detail::Status(kFillingLimitReplyLength, State, Address);
  PackGroup(Limit, r.data() + kLimitAt13);
  PackGroup(Spare, r.data() + kSpareAt13);
  PackGroup(Volume, r.data() + kVolumeAt13);
  r.back() = Trailer;
  return r;
}

// 11 bytes: the state byte, the auxiliary flag in R[6], the trailer in R[8] and the reading's
// three digits in R[9] and R[10]. Without a reading the flag is clear and the digits are 0.
inline ReplyBytes AuxReply11(uint8_t State, std::optional<int> Thousandths, uint8_t Trailer, uint8_t Address = 0) {
  return detail::Aux(kIdleReplyLength, kAuxFlagAt11, State, Thousandths, Trailer, Address);
}

// 12 bytes: as 11, with the flag in R[7].
inline ReplyBytes AuxReply12(uint8_t State, std::optional<int> Thousandths, uint8_t Trailer, uint8_t Address = 0) {
  return detail::Aux(kAuthorisedReplyLength, kAuxFlagAt12, State, Thousandths, Trailer, Address);
}

// 8 bytes: the counter (hundredths of a litre) as ten digits in R[3..7]; R[1] echoes the request.
inline ReplyBytes CounterReply(int64_t Hundredths, uint8_t Address = 0) {
  ReplyBytes r = detail::Status(kTotalizerReplyLength, kTotalizer, Address);
  PackGroup(Hundredths, r.data() + kCounterAt, kCounterBytes);
  return r;
}

} // namespace sim::wire
