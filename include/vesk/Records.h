// The status records that a poll writes into the host's buffer, laid out byte for byte
// (little-endian, no padding). Bytes marked "not written" keep what the host's buffer held.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct DispenserStatus {
  uint8_t StatusCode;     // 0: host status code
  uint8_t TrailerCode;    // 1: 0, or the reply's trailer byte + 0x40
  uint8_t Reserved2[12];  // 2-13: not written by a poll
  uint8_t StatusLowBits;  // 14: StatusCode AND 7
  uint8_t FullStatusFlag; // 15: 1
  float ReportedLimit;    // 16-19: preset reported by the dispenser, litres
  uint8_t ExtraFlag;      // 20: 0
  uint8_t Reserved21[11]; // 21-31: not written by a poll
};

struct ShortStatus {
  uint8_t StatusCode;     // 0
  uint8_t TrailerCode;    // 1
  uint8_t Reserved2[12];  // 2-13: not written
  uint8_t StatusLowBits;  // 14
  uint8_t FullStatusFlag; // 15: 0
};
#pragma pack(pop)

static_assert(sizeof(float) == 4, "ReportedLimit is an IEEE single");
static_assert(sizeof(DispenserStatus) == 32, "record layout");
static_assert(offsetof(DispenserStatus, StatusCode) == 0, "record layout");
static_assert(offsetof(DispenserStatus, TrailerCode) == 1, "record layout");
static_assert(offsetof(DispenserStatus, StatusLowBits) == 14, "record layout");
static_assert(offsetof(DispenserStatus, FullStatusFlag) == 15, "record layout");
static_assert(offsetof(DispenserStatus, ReportedLimit) == 16, "record layout");
static_assert(offsetof(DispenserStatus, ExtraFlag) == 20, "record layout");
static_assert(sizeof(ShortStatus) == 16, "record layout");
static_assert(offsetof(ShortStatus, StatusCode) == 0, "record layout");
static_assert(offsetof(ShortStatus, TrailerCode) == 1, "record layout");
static_assert(offsetof(ShortStatus, StatusLowBits) == 14, "record layout");
static_assert(offsetof(ShortStatus, FullStatusFlag) == 15, "record layout");
