// One simulated dispenser: command bytes in, reply bytes out, fuel flowing by its clock.
//
// What a status read shows in each phase (bytes in sim/Wire.h):
//   Idle        state 0x00, 11 bytes with the auxiliary reading
//   Authorised  state 0x02, 12 bytes with the auxiliary reading; fuel flows NozzleDelayMs later
//   Filling     0x0C without a preset (10 bytes), 0x0E to a volume preset, 0x0F to a money
//               preset (13 bytes with the preset in the limit group)
//   Stopped     0x08 / 0x0A / 0x0B with the volume so far: a stop ended the flow, a start resumes
//   Reached     the same bytes at the preset; it stays there until a reset
// A reset ends whatever is going on and returns to Idle. A totalizer request makes the next
// read answer with the 8-byte counter instead of the status.
//
// Figures are integers: volume in hundredths of a litre, money and price in cents. Money is
// volume x price rounded half up to the cent. A money preset ends at the first hundredth of a
// litre whose money is at least the preset, so the customer never gets less than was paid for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "sim/Clock.h"

namespace sim {

struct DispenserSettings {
  double FlowLitresPerMinute = 40.0;
  int64_t NozzleDelayMs = 1500;        // from the start command until fuel flows
  uint8_t Nozzle = 1;                  // the trailer byte of every status reply
  int AuxThousandths = 745;            // the auxiliary reading of idle replies; -1 for none
  int64_t TotalizerStart = 0;          // the counter at creation, hundredths of a litre
  int64_t UnlimitedHundredths = 99999; // where a filling without a preset stops by itself
};

enum class Phase : uint8_t { Idle, Authorised, Filling, Stopped, Reached };
enum class PresetKind : uint8_t { None, Volume, Money };

std::string_view PhaseName(Phase P);

// Money of a volume at a price: cents, rounded half up.
constexpr int64_t MoneyOf(int64_t VolumeHundredths, int64_t PriceCents) {
  return (VolumeHundredths * PriceCents + 50) / 100;
}

struct FillingFigures {
  int64_t Volume = 0; // hundredths of a litre
  int64_t Money = 0;  // cents
  int64_t Price = 0;  // cents per litre, fixed when the filling was authorised
  PresetKind Kind = PresetKind::None;
  int64_t Preset = 0; // hundredths of a litre or cents, as Kind says
  bool ReachedPreset = false;
};

struct DispenserView {
  Phase Now = Phase::Idle;
  FillingFigures Current;   // the filling under way (all zero in Idle)
  FillingFigures LastEnded; // the last filling that a reset ended
  PresetKind NextKind = PresetKind::None;
  int64_t NextPreset = 0; // the preset the next start will use
  int64_t Price = 0;      // cents per litre, as last received
  int64_t Totalizer = 0;  // hundredths of a litre
  int Mode = -1;          // the last operating mode received (0, 1, 2), -1 before any
  uint32_t StartCommands = 0;
  uint32_t StopCommands = 0;
  uint32_t ResetCommands = 0;
  uint32_t ResetsAtPreset = 0;    // resets that arrived at the preset, obeyed or ignored
  uint32_t IgnoredResets = 0;     // of those, ignored by the StuckAtPreset fault
  uint32_t CompletedFillings = 0; // fillings that reached their preset and were then reset
  uint32_t RefusedCommands = 0;   // malformed commands
};

class Dispenser {
public:
  Dispenser(uint8_t Address, const Clock& Time, DispenserSettings Settings = {});

  // One command as it arrives, Bytes[0] being the command byte. False when the dispenser refuses
  // it (an unknown command byte, a wrong length, a digit above 9 or a position out of place);
  // nothing changes then. With IgnoreReset, a reset at the preset is counted and ignored.
  bool Command(const uint8_t* Bytes, std::size_t Count, bool IgnoreReset = false);

  // The answer to a read.
  std::vector<uint8_t> Reply();

  // Both bring the flow up to the clock's time first.
  bool AtPreset();
  DispenserView View();
  DispenserSettings Settings() const;
  // New settings from now on; the counter keeps its reading (TotalizerStart counts only at
  // creation).
  void Configure(const DispenserSettings& Settings);

private:
  void Advance(); // brings the flow up to the clock's time
  void EndFilling();
  std::vector<uint8_t> StatusReply() const;
  std::vector<uint8_t> CounterReply() const;
  int64_t TargetOf(const FillingFigures& F) const;

  const uint8_t Address;
  const Clock& Time;
  mutable std::mutex Mutex;
  DispenserSettings Config;
  DispenserView State;
  int64_t AuthorisedAt = 0; // clock time of the start command
  int64_t FlowFrom = 0;     // clock time from which the flow is counted
  int64_t FlowBase = 0;     // volume at FlowFrom
  int64_t Target = 0;       // volume at which the running filling ends
  bool CounterPending = false;
};

} // namespace sim
