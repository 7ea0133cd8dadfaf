/*
 * Copies settings, views and statistics between the C records and the simulator's own types, field
 * by field. Only what comes from the host is checked, on its way in; records going out are cleared
 * first and then filled. The assertions at the top stop the build when the C layout or the shared
 * numbering shifts, which the plain casts below could not notice.
 */
#include "simc/Records.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace simc {
namespace {

// These offsets are what a compiled host reads and writes by. A field inserted or widened ahead of
// one of them fails here instead of shifting data silently at run time.
static_assert(offsetof(vesk_sim_dispenser_settings, nozzle_delay_ms) == 8);
static_assert(offsetof(vesk_sim_dispenser_settings, aux_thousandths) == 32);
static_assert(offsetof(vesk_sim_dispenser_settings, nozzle) == 36);
static_assert(offsetof(vesk_sim_config, speed) == 16);
static_assert(offsetof(vesk_sim_config, dispenser) == 24);
static_assert(offsetof(vesk_sim_filling, preset_kind) == 32);
static_assert(offsetof(vesk_sim_dispenser_view, last_ended) == 40);
static_assert(offsetof(vesk_sim_dispenser_view, phase) == 104);
static_assert(offsetof(vesk_sim_dispenser_view, refused_commands) == 140);
static_assert(offsetof(vesk_sim_line_stats, faults_shown) == 32);
// The enums cross the interface as bare integers, so both sides must number them alike. A kind or
// phase added on one side only has to be matched on the other.
static_assert(sim::kFaultKinds == VESK_SIM_FAULT_KINDS);
static_assert(static_cast<int>(sim::Fault::StuckAtPreset) == VESK_SIM_FAULT_STUCK_AT_PRESET);
static_assert(static_cast<int>(sim::Phase::Reached) == VESK_SIM_PHASE_REACHED);
static_assert(static_cast<int>(sim::PresetKind::Money) == VESK_SIM_PRESET_MONEY);

// Tied to kClockLimitMs: 10^13 ms times 100,000 hundredths a minute is 10^18, below 2^63 (about
// 9.2 * 10^18). Raising either one needs that product worked out again.
constexpr double kMaxFlow = 1000.0;                 // litres per minute
constexpr int64_t kMaxNozzleDelay = 24 * 3600000LL; // a day
constexpr int64_t kMaxCounter = 9999999999LL;       // the counter reply's ten digits
constexpr int64_t kMaxGroup = 999999;               // a six-digit group

// Both ends are allowed. Callers name T themselves, since a 64-bit field and a plain 0 would not
// deduce to one type.
template <class T> void Within(const char* Field, T Value, T Low, T High) {
  if (!(Value >= Low && Value <= High))
    throw OutOfRange(std::string(Field) + " " + std::to_string(Value) + " is outside " + std::to_string(Low) + ".." +
                     std::to_string(High));
}

vesk_sim_filling FillingOf(const sim::FillingFigures& F) {
  vesk_sim_filling out{};
  out.volume = F.Volume;
  out.money = F.Money;
  out.price = F.Price;
  out.preset = F.Preset;
  out.preset_kind = static_cast<int32_t>(F.Kind);
  out.reached_preset = F.ReachedPreset ? 1 : 0;
  return out;
}

} // namespace

// Every check comes before the first copy. Each message starts with the field's name, which
// CheckedConfig relies on when it puts the dispenser's index in front.
sim::DispenserSettings SettingsOf(const vesk_sim_dispenser_settings& S) {
  // NaN is neither below 0 nor above the maximum, so the two comparisons alone would let it
  // through.
  if (!std::isfinite(S.flow_litres_per_minute) || S.flow_litres_per_minute < 0 || S.flow_litres_per_minute > kMaxFlow)
    throw OutOfRange("flow_litres_per_minute " + std::to_string(S.flow_litres_per_minute) + " is outside 0..1000");
  Within<int64_t>("nozzle_delay_ms", S.nozzle_delay_ms, 0, kMaxNozzleDelay);
  Within<int64_t>("totalizer_start", S.totalizer_start, 0, kMaxCounter);
  Within<int64_t>("unlimited_hundredths", S.unlimited_hundredths, 0, kMaxGroup);
  Within<int32_t>("aux_thousandths", S.aux_thousandths, -1, 999);
  sim::DispenserSettings out;
  out.FlowLitresPerMinute = S.flow_litres_per_minute;
  out.NozzleDelayMs = S.nozzle_delay_ms;
  out.TotalizerStart = S.totalizer_start;
  out.UnlimitedHundredths = S.unlimited_hundredths;
  out.AuxThousandths = S.aux_thousandths;
  out.Nozzle = S.nozzle;
  return out;
}

vesk_sim_dispenser_settings SettingsOf(const sim::DispenserSettings& S) {
  vesk_sim_dispenser_settings out;
  // Clears the padding too, so a field added to the record but forgotten below reads as 0 and not
  // as leftover stack bytes.
  std::memset(&out, 0, sizeof out);
  out.flow_litres_per_minute = S.FlowLitresPerMinute;
  out.nozzle_delay_ms = S.NozzleDelayMs;
  out.totalizer_start = S.TotalizerStart;
  out.unlimited_hundredths = S.UnlimitedHundredths;
  out.aux_thousandths = S.AuxThousandths;
  out.nozzle = S.Nozzle;
  return out;
}

vesk_sim_dispenser_view ViewOf(const sim::DispenserView& V) {
  vesk_sim_dispenser_view out;
  std::memset(&out, 0, sizeof out);
  out.current = FillingOf(V.Current);
  out.last_ended = FillingOf(V.LastEnded);
  out.next_preset = V.NextPreset;
  out.price = V.Price;
  out.totalizer = V.Totalizer;
  out.phase = static_cast<int32_t>(V.Now);
  out.next_preset_kind = static_cast<int32_t>(V.NextKind);
  out.mode = V.Mode;
  out.start_commands = V.StartCommands;
  out.stop_commands = V.StopCommands;
  out.reset_commands = V.ResetCommands;
  out.resets_at_preset = V.ResetsAtPreset;
  out.ignored_resets = V.IgnoredResets;
  out.completed_fillings = V.CompletedFillings;
  out.refused_commands = V.RefusedCommands;
  return out;
}

vesk_sim_line_stats StatsOf(const sim::LineStats& S) {
  vesk_sim_line_stats out;
  std::memset(&out, 0, sizeof out);
  out.exchanges = S.Exchanges;
  out.commands = S.Commands;
  out.reads = S.Reads;
  out.replies_accepted = S.RepliesAccepted;
  out.replies_rejected = S.RepliesRejected;
  out.line_configured = S.LineConfigured;
  out.bad_line_config = S.BadLineConfig;
  out.line_setups = S.LineSetupsCalled;
  // The bound is the simulator's count; the assertion above keeps it equal to the C constant.
  for (std::size_t k = 0; k < sim::kFaultKinds; ++k) out.faults_shown[k] = S.Shown[k];
  return out;
}

// Serves both vesk_sim_config_init and a vesk_sim_create without a config, so the two start from
// the same values. All dispenser entries are filled, whatever count the host sets afterwards.
vesk_sim_config DefaultConfig() {
  vesk_sim_config c;
  std::memset(&c, 0, sizeof c);
  c.version = VESK_SIM_CONFIG_VERSION;
  c.dispensers = VESK_SIM_CHANNELS;
  c.clock = VESK_SIM_CLOCK_MANUAL;
  c.speed = 1.0;
  // Taken from a default-constructed sim::DispenserSettings, so a default changed there reaches
  // the C interface by itself.
  const vesk_sim_dispenser_settings defaults = SettingsOf(sim::DispenserSettings{});
  for (vesk_sim_dispenser_settings& d : c.dispenser) d = defaults;
  return c;
}

} // namespace simc
