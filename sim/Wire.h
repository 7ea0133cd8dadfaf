// The simulated dispenser's side of the wire: the command bytes it understands, the replies it
// sends, the results its line returns and the faults it can be told to show.
//
// The simulator and the tests share this one header, so a test names a reply byte, a result
// code or a fault by the constant the simulator itself uses. The values are the simulator's own
// reading of the protocol, written independently of the driver's Protocol.h: a slip on either
// side shows up as a disagreement instead of being copied into both. sim/Replies.h, beside it,
// builds whole replies from these layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sim::wire {

// ---- Commands: the first byte of every exchange that sends something.
constexpr uint8_t kStart = 0x10;
constexpr uint8_t kStop = 0x20;
constexpr uint8_t kReset = 0x30;
constexpr uint8_t kPresetVolume = 0x40; // + 5 digit bytes, positions 3..7, most significant first
constexpr uint8_t kPresetMoney = 0x50;  // + 6 digit bytes, positions 2..7, most significant first
constexpr uint8_t kMode1 = 0x60;        // dispenser keys enabled
constexpr uint8_t kMode0 = 0x70;        // dispenser keys disabled
constexpr uint8_t kMode2 = 0x80;        // dispenser reset locked
constexpr uint8_t kTotalizer = 0xA0;    // the next read answers with the counter
constexpr uint8_t kUnitPrice = 0xD0;    // + 4 digit bytes, positions 5..2, least significant first

// A digit byte: the decimal digit in the high nibble, its place's position in the low nibble.
// The value carried is always in hundredths; the hundredths digit has the highest position.
constexpr std::size_t kVolumeDigits = 5;
constexpr std::size_t kMoneyDigits = 6;
constexpr std::size_t kPriceDigits = 4;
constexpr uint8_t kPresetHundredthsPosition = 7;
constexpr uint8_t kPriceHundredthsPosition = 5;

// ---- Status replies. R[0] is the dispenser's address, R[2] is 0; neither carries meaning.
constexpr std::size_t kAddressByte = 0;
constexpr std::size_t kStateByte = 1;

// State bytes (R[1]). Bit 1 set: a 13-byte reply with the limit group; bit 0 set as well: that
// limit is money, else litres. Without a preset a filling uses the 10-byte layout.
constexpr uint8_t kStateIdle = 0x00;          // 11-byte reply with the auxiliary reading
constexpr uint8_t kStateAuthorised = 0x02;    // 12-byte reply with the auxiliary reading
constexpr uint8_t kStateFilling = 0x0C;       // fuel flowing, no preset (10 bytes)
constexpr uint8_t kStateFillingVolume = 0x0E; // fuel flowing to a volume preset (13 bytes)
constexpr uint8_t kStateFillingMoney = 0x0F;  // fuel flowing to a money preset (13 bytes)
constexpr uint8_t kStateEnded = 0x08;         // stopped or at the end, no preset (10 bytes)
constexpr uint8_t kStateEndedVolume = 0x0A;   // stopped or at its volume preset (13 bytes)
constexpr uint8_t kStateEndedMoney = 0x0B;    // stopped or at its money preset (13 bytes)
constexpr uint8_t kStateLimitBit = 0x02;
constexpr uint8_t kStateMoneyBit = 0x01;

// Reply lengths.
constexpr std::size_t kIdleReplyLength = 11;
constexpr std::size_t kAuthorisedReplyLength = 12;
constexpr std::size_t kFillingReplyLength = 10;      // no limit group
constexpr std::size_t kFillingLimitReplyLength = 13; // with the limit group
constexpr std::size_t kTotalizerReplyLength = 8;
constexpr std::size_t kLongestReply = 30;

// Groups of three packed-decimal bytes (six digits, hundredths), most significant byte first.
constexpr std::size_t kGroupBytes = 3;
// 10-byte layout: spare group (the dispenser's own money), volume group, trailer.
constexpr std::size_t kSpareAt10 = 3;
constexpr std::size_t kVolumeAt10 = 6;
// 13-byte layout: limit group (the preset), spare group, volume group, trailer.
constexpr std::size_t kLimitAt13 = 3;
constexpr std::size_t kSpareAt13 = 6;
constexpr std::size_t kVolumeAt13 = 9;
// The trailer byte of 10- and 13-byte replies is the last one; it carries the nozzle number.

// 11- and 12-byte replies: the flag byte (bit 4: an auxiliary reading follows) is R[6] or R[7],
// the trailer R[8], the reading's three digits the low nibble of R[9] and both nibbles of R[10].
constexpr std::size_t kAuxFlagAt11 = 6;
constexpr std::size_t kAuxFlagAt12 = 7;
constexpr uint8_t kAuxFlagBit = 0x10;
constexpr std::size_t kAuxTrailerAt = 8;
constexpr std::size_t kAuxHundredsAt = 9;
constexpr std::size_t kAuxTensUnitsAt = 10;

// The counter reply: bytes 3..7 hold ten digits, the counter in hundredths of a litre.
constexpr std::size_t kCounterAt = 3;
constexpr std::size_t kCounterBytes = 5;

// ---- What the simulated line returns from an exchange and reports around it.
constexpr int32_t kOk = 0;
constexpr int32_t kErrNoLine = 1;     // a channel outside 1..32
constexpr int32_t kErrNoReply = 2;    // the dispenser did not answer; nothing reached it
constexpr int32_t kErrRejected = 3;   // the reply handler refused the reply (4 bytes or fewer)
constexpr int32_t kErrBadCommand = 4; // the dispenser refused a malformed command
constexpr int32_t kErrLineFault = 5;  // QueryErrorCode after an exchange raised
constexpr uint8_t kLinkUp = 1;
constexpr uint8_t kLinkDown = 0;
constexpr uint8_t kReplyAccepted = 1; // ReportReplyState values the driver sends
constexpr uint8_t kReplyRejected = 3;

// The line parameters every channel must be configured with.
constexpr int32_t kLineKind = 67;
constexpr int32_t kLineParams = 0x01001E00;

// The lowest 2 x Bytes decimal digits of Value as packed-decimal bytes at Out, most significant
// byte first (three bytes: a six-digit group).
inline void PackGroup(int64_t Value, uint8_t* Out, std::size_t Bytes = kGroupBytes) {
  int64_t v = Value < 0 ? 0 : Value;
  for (std::size_t i = Bytes; i-- > 0;) {
    const int lo = static_cast<int>(v % 10);
    v /= 10;
    const int hi = static_cast<int>(v % 10);
    v /= 10;
    Out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
}

} // namespace sim::wire

namespace sim {

// The faults a channel can show. Each is either rolled per exchange with a probability or
// injected for a number of the exchanges it applies to.
enum class Fault : uint8_t {
  NoReply,       // any exchange: nothing reaches the dispenser, Exchange returns kErrNoReply
  Throw,         // any exchange: nothing reaches the dispenser, Exchange raises LineFault
  Short,         // a read: the reply is cut to 1..9 bytes
  Garbage,       // a read: 1..30 random bytes instead of the reply
  LinkDown,      // any exchange: it works, but QueryLinkState reports kLinkDown afterwards
  NonDecimal,    // a status read carrying figures: a digit of the volume group is above 9
  StuckAtPreset, // a reset that reaches a dispenser at its preset: ignored, it stays there
};
constexpr std::size_t kFaultKinds = 7;

// The names the demo's --faults option and the reports use.
constexpr std::string_view kFaultNames[kFaultKinds] = {"noreply", "throw",      "short", "garbage",
                                                       "link",    "nondecimal", "stuck"};

constexpr std::string_view FaultName(Fault F) { return kFaultNames[static_cast<std::size_t>(F)]; }

// What a Throw fault raises from Exchange.
class LineFault : public std::runtime_error {
public:
  explicit LineFault(uint8_t Ch) : std::runtime_error("simulated line fault on channel " + std::to_string(Ch)) {}
};

} // namespace sim
