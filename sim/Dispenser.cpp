/*
 * Models a dispenser as a state machine without a timer or thread: the flow is worked out from the
 * clock whenever someone asks. Public methods other than Settings take the mutex and run Advance
 * first, so commands and reads act on the phase and volume of the present moment. Command changes
 * State and Reply encodes it as bytes. Private methods expect the mutex to be held and must not
 * lock it again, as it is not recursive.
 */
#include "sim/Dispenser.h"

#include <cmath>
#include <optional>

#include "sim/Replies.h"

namespace sim {
namespace {

using namespace wire;

// The digits of a number command: Count bytes whose positions must run from First upwards
// (Step +1) or downwards (Step -1); the digit of position p weighs 10^(Hundredths - p).
bool DecodeDigits(const uint8_t* Bytes, std::size_t Count, int First, int Step, int Hundredths, int64_t& Value) {
  // The high half of a byte is the digit, the low half its position. With First 1, Step +1 and
  // Hundredths 3, the bytes 0x11 0x22 0x53 give 100 + 20 + 5 = 125. After a refusal Value may hold
  // a partial sum, so callers use it only on true.
  Value = 0;
  for (std::size_t i = 0; i < Count; ++i) {
    const int digit = Bytes[i] >> 4;
    const int position = Bytes[i] & 0x0F;
    if (digit > 9 || position != First + Step * static_cast<int>(i)) return false;
    int64_t weight = 1;
    for (int k = position; k < Hundredths; ++k) weight *= 10;
    Value += digit * weight;
  }
  return true;
}

int64_t FlowPerMinute(const DispenserSettings& S) {
  const double hundredths = std::floor(S.FlowLitresPerMinute * 100.0 + 0.5);
  return hundredths > 0 ? static_cast<int64_t>(hundredths) : 0;
}

uint8_t StateByte(Phase P, PresetKind K) {
  const bool flowing = P == Phase::Filling;
  switch (K) {
  case PresetKind::Volume:
    return flowing ? kStateFillingVolume : kStateEndedVolume;
  case PresetKind::Money:
    return flowing ? kStateFillingMoney : kStateEndedMoney;
  case PresetKind::None:
    break;
  }
  return flowing ? kStateFilling : kStateEnded;
}

} // namespace

std::string_view PhaseName(Phase P) {
  switch (P) {
  case Phase::Idle:
    return "idle";
  case Phase::Authorised:
    return "authorised";
  case Phase::Filling:
    return "filling";
  case Phase::Stopped:
    return "stopped";
  case Phase::Reached:
    return "at preset";
  }
  return "?";
}

Dispenser::Dispenser(uint8_t Addr, const Clock& T, DispenserSettings Settings)
    : Address(Addr), Time(T), Config(Settings) {
  State.Totalizer = Settings.TotalizerStart;
}

DispenserSettings Dispenser::Settings() const {
  std::lock_guard<std::mutex> g(Mutex);
  return Config;
}

void Dispenser::Configure(const DispenserSettings& Settings) {
  std::lock_guard<std::mutex> g(Mutex);
  // Must run before Config is replaced, or the time already elapsed would be counted at the new
  // rate.
  Advance();
  // Keep the flow continuous: what has flowed so far stays, the new rate counts from now.
  FlowBase = State.Current.Volume;
  FlowFrom = Time.NowMs();
  Config = Settings;
}

bool Dispenser::AtPreset() {
  std::lock_guard<std::mutex> g(Mutex);
  Advance();
  return State.Now == Phase::Reached;
}

DispenserView Dispenser::View() {
  std::lock_guard<std::mutex> g(Mutex);
  Advance();
  return State;
}

int64_t Dispenser::TargetOf(const FillingFigures& F) const {
  switch (F.Kind) {
  case PresetKind::Volume:
    return F.Preset;
  case PresetKind::Money: {
    // At a price of zero the money would never grow, so only the unlimited volume can end the
    // filling.
    if (F.Price <= 0) return Config.UnlimitedHundredths;
    // The least volume whose money, rounded half up, is at least the preset.
    const int64_t need = F.Preset * 100 - 50;
    // Preset 1000 at price 333: need is 99950, which divided upwards gives 301. That volume costs
    // 1002, while 300 would cost only 999.
    return need <= 0 ? 0 : (need + F.Price - 1) / F.Price;
  }
  case PresetKind::None:
    break;
  }
  return Config.UnlimitedHundredths;
}

void Dispenser::Advance() {
  const int64_t now = Time.NowMs();
  if (State.Now == Phase::Authorised && now - AuthorisedAt >= Config.NozzleDelayMs) {
    State.Now = Phase::Filling;
    // Counts from the moment the delay ran out, not from this call, so a late read loses no fuel.
    // With a delay of 1500 ms and a first read 4500 ms after the start, 3000 ms have flowed.
    FlowFrom = AuthorisedAt + Config.NozzleDelayMs;
    FlowBase = 0;
  }
  if (State.Now != Phase::Filling) return;
  // Recomputed from FlowBase each time instead of adding small steps: at 4000 hundredths a minute,
  // steps of 10 ms would each round down to 0 and nothing would ever flow.
  int64_t volume = FlowBase + (now - FlowFrom) * FlowPerMinute(Config) / 60000;
  if (volume >= Target) {
    volume = Target;
    State.Now = Phase::Reached;
    State.Current.ReachedPreset = true;
  }
  // The totalizer takes only the increase, so repeated calls at the same clock time add nothing.
  if (volume > State.Current.Volume) {
    State.Totalizer += volume - State.Current.Volume;
    State.Current.Volume = volume;
    State.Current.Money = MoneyOf(volume, State.Current.Price);
  }
}

void Dispenser::EndFilling() {
  State.LastEnded = State.Current;
  State.Current = FillingFigures{};
  State.NextKind = PresetKind::None;
  State.NextPreset = 0;
  State.Now = Phase::Idle;
}

bool Dispenser::Command(const uint8_t* Bytes, std::size_t Count, bool IgnoreReset) {
  std::lock_guard<std::mutex> g(Mutex);
  Advance();
  // Has to come before Bytes[0] is read and before Count - 1, which would wrap. An empty command
  // is not counted as refused.
  if (Count == 0) return false;
  const uint8_t command = Bytes[0];
  const uint8_t* digits = Bytes + 1;
  const std::size_t digitCount = Count - 1;
  auto refuse = [this] {
    ++State.RefusedCommands;
    return false;
  };
  const bool single = Count == 1;
  // A preset's digits end at the hundredths position, so the first position follows from the count.
  auto preset = [&](PresetKind Kind, std::size_t Digits) {
    int64_t value;
    const int first = kPresetHundredthsPosition - static_cast<int>(Digits) + 1;
    if (digitCount != Digits || !DecodeDigits(digits, digitCount, first, +1, kPresetHundredthsPosition, value))
      return refuse();
    // Touches only the next filling; a later preset of either kind replaces this one.
    State.NextKind = Kind;
    State.NextPreset = value;
    return true;
  };

  switch (command) {
  case kStart:
    if (!single) return refuse();
    ++State.StartCommands;
    // The start copies preset and price, so later commands cannot alter a running filling. In the
    // phases not handled here a start is only counted.
    if (State.Now == Phase::Idle) {
      State.Current = FillingFigures{};
      State.Current.Kind = State.NextKind;
      State.Current.Preset = State.NextPreset;
      State.Current.Price = State.Price;
      Target = TargetOf(State.Current);
      AuthorisedAt = Time.NowMs();
      State.Now = Phase::Authorised;
    } else if (State.Now == Phase::Stopped) {
      FlowBase = State.Current.Volume;
      // Restarting the count from now keeps the paused time from flowing.
      FlowFrom = Time.NowMs();
      State.Now = Phase::Filling;
    }
    return true;
  case kStop:
    if (!single) return refuse();
    ++State.StopCommands;
    if (State.Now == Phase::Filling) State.Now = Phase::Stopped;
    if (State.Now == Phase::Authorised) {
      State.Current = FillingFigures{};
      State.Now = Phase::Idle;
    }
    return true;
  case kReset:
    if (!single) return refuse();
    ++State.ResetCommands;
    // Drops an unread totalizer request, even when the reset itself is then ignored.
    CounterPending = false;
    if (State.Now == Phase::Reached) {
      ++State.ResetsAtPreset;
      if (IgnoreReset) {
        ++State.IgnoredResets;
        return true;
      }
      ++State.CompletedFillings;
    }
    if (State.Now == Phase::Authorised) {
      State.Current = FillingFigures{};
      State.Now = Phase::Idle; // nothing flowed: the preset stays for the next start
    } else if (State.Now != Phase::Idle) {
      // The figures move to LastEnded and the preset is used up; price and totalizer stay.
      EndFilling();
    }
    return true;
  case kPresetVolume:
    return preset(PresetKind::Volume, kVolumeDigits);
  case kPresetMoney:
    return preset(PresetKind::Money, kMoneyDigits);
  case kUnitPrice: {
    int64_t value;
    // Price digits arrive lowest weight first, their positions falling from 5.
    if (digitCount != kPriceDigits || !DecodeDigits(digits, digitCount, 5, -1, kPriceHundredthsPosition, value))
      return refuse();
    State.Price = value;
    return true;
  }
  case kMode0:
  case kMode1:
  case kMode2:
    if (!single) return refuse();
    State.Mode = command == kMode0 ? 0 : command == kMode1 ? 1 : 2;
    return true;
  case kTotalizer:
    if (!single) return refuse();
    CounterPending = true;
    return true;
  default:
    return refuse();
  }
}

std::vector<uint8_t> Dispenser::Reply() {
  std::lock_guard<std::mutex> g(Mutex);
  Advance();
  if (CounterPending) {
    // One request answers one read; the next read shows the status again.
    CounterPending = false;
    return CounterReply();
  }
  return StatusReply();
}

// The qualifier is needed, because the plain name would find this member instead of the encoder.
std::vector<uint8_t> Dispenser::CounterReply() const { return wire::CounterReply(State.Totalizer, Address); }

std::vector<uint8_t> Dispenser::StatusReply() const {
  const Phase p = State.Now;
  if (p == Phase::Idle || p == Phase::Authorised) {
    std::optional<int> aux;
    if (Config.AuxThousandths >= 0) aux = Config.AuxThousandths;
    return p == Phase::Idle ? AuxReply11(kStateIdle, aux, Config.Nozzle, Address)
                            : AuxReply12(kStateAuthorised, aux, Config.Nozzle, Address);
  }
  const FillingFigures& f = State.Current;
  const uint8_t state = StateByte(p, f.Kind);
  if (f.Kind == PresetKind::None) return StatusReply10(state, f.Money, f.Volume, Config.Nozzle, Address);
  return StatusReply13(state, f.Preset, f.Money, f.Volume, Config.Nozzle, Address);
}

} // namespace sim
