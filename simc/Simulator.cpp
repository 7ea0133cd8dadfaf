/*
 * Builds a forecourt from a checked config and keeps the faults and line setup the host chooses
 * for it. Exchanges enter at the recorder, which passes them to the populated lines and so to the
 * forecourt. The mutex guards the chosen faults and the setup procedure, which host calls may
 * change while exchanges run. The handle table owns each simulator and deletes it on release.
 */
#include "simc/Simulator.h"

#include <cmath>

#include "capi/Outcome.h"
#include "simc/PortCallbacks.h"
#include "simc/Records.h"

namespace {

// Whatever is not scaled becomes a manual clock; CheckedConfig has already refused unknown values.
std::unique_ptr<sim::Clock> ClockOf(const vesk_sim_config& C) {
  if (C.clock == VESK_SIM_CLOCK_SCALED) return std::make_unique<simc::LimitedScaledClock>(C.speed);
  return std::make_unique<simc::SteppedClock>();
}

} // namespace

namespace simc {

// Members are built in the order the class declares them, and each takes a reference to earlier
// ones: File has no initialiser here but must stay declared before Recorder, which takes its sink.
// Channel 1 reads dispenser[0]; with 4 dispensers, channel 5 and up get default settings.
Simulator::Simulator(const vesk_sim_config& C)
    : Clock(ClockOf(C)), ManualClock(dynamic_cast<SteppedClock*>(Clock.get())),
      Forecourt(
          *Clock,
          [&C](int Ch) { return Ch <= C.dispensers ? SettingsOf(C.dispenser[Ch - 1]) : sim::DispenserSettings{}; }),
      Populated(Forecourt, C.dispensers), Recorder(Populated, File.Sink(), *Clock) {
  for (int ch = 1; ch <= sim::Forecourt::kChannels; ++ch)
    Recorder.SetReplyHandler(static_cast<uint8_t>(ch), CaptureHandler());
}

void Simulator::SetUpLine(void* Self, uint8_t Ch) {
  auto* self = static_cast<Simulator*>(Self);
  vesk_sim_line_setup_proc setup = nullptr;
  void* user = nullptr;
  {
    // The procedure and its user are copied as a pair and called after the lock is gone, so the
    // host's procedure may itself call vesk_sim_set_line_setup, which takes this same mutex.
    std::lock_guard<std::mutex> g(self->Mutex);
    setup = self->Setup;
    user = self->SetupUser;
  }
  if (setup != nullptr) setup(user, Ch); // its answer tells nothing the line could use
}

void Simulator::SetLineSetup(vesk_sim_line_setup_proc NewSetup, void* User) {
  std::lock_guard<std::mutex> g(Mutex);
  Setup = NewSetup;
  SetupUser = User;
  // Without a handler the forecourt keeps the request and asks again before the next exchange.
  const LineSetupHandler handler{NewSetup != nullptr ? &SetUpLine : nullptr, this};
  for (int ch = 1; ch <= sim::Forecourt::kChannels; ++ch)
    Forecourt.SetLineSetupHandler(static_cast<uint8_t>(ch), handler);
}

// The forecourt takes a channel's settings as a whole, so a copy is kept per channel for changing
// one kind without losing the others. The lock spans the change and the hand-over, so two callers
// cannot leave the copy and the forecourt apart.
template <class Change> void Simulator::ChangeFaults(int Ch, Change&& Apply) {
  std::lock_guard<std::mutex> g(Mutex);
  const int first = Ch == 0 ? 1 : Ch;
  const int last = Ch == 0 ? sim::Forecourt::kChannels : Ch;
  for (int ch = first; ch <= last; ++ch) {
    Apply(Faults[static_cast<std::size_t>(ch)]);
    Forecourt.SetFaults(ch, Faults[static_cast<std::size_t>(ch)]);
  }
}

void Simulator::SetFault(int Ch, int Kind, double Probability, uint64_t Seed) {
  ChangeFaults(Ch, [&](sim::FaultSettings& F) {
    if (Kind < 0)
      F.Probability.fill(Probability);
    else
      F.Probability[static_cast<std::size_t>(Kind)] = Probability;
    // The seed belongs to the whole channel: setting one kind replaces it for the others too.
    F.Seed = Seed;
  });
}

void Simulator::SetFaults(int Ch, const sim::FaultSettings& Settings) {
  ChangeFaults(Ch, [&](sim::FaultSettings& F) { F = Settings; });
}

capi::HandleTable& Simulators() {
  // Never deleted, so a callback that runs while the process exits still finds the table.
  static capi::HandleTable* table =
      new capi::HandleTable("sim", "simulator", [](void* Object) { delete static_cast<Simulator*>(Object); });
  return *table;
}

std::uintptr_t ValueOf(vesk_sim* Handle) { return reinterpret_cast<std::uintptr_t>(Handle); }

const vesk_sim_config& CheckedConfig(const vesk_sim_config& C) {
  if (C.version != VESK_SIM_CONFIG_VERSION)
    throw capi::BadArgument("config->version " + std::to_string(C.version) + " is not VESK_SIM_CONFIG_VERSION (" +
                            std::to_string(VESK_SIM_CONFIG_VERSION) + ")");
  if (C.dispensers < 1 || C.dispensers > VESK_SIM_CHANNELS)
    throw OutOfRange("config->dispensers " + std::to_string(C.dispensers) + " is outside 1..32");
  if (C.clock != VESK_SIM_CLOCK_MANUAL && C.clock != VESK_SIM_CLOCK_SCALED)
    throw capi::BadArgument("config->clock " + std::to_string(C.clock) +
                            " is neither VESK_SIM_CLOCK_MANUAL nor VESK_SIM_CLOCK_SCALED");
  // The speed is checked for a scaled clock only; a manual one never reads it.
  if (C.clock == VESK_SIM_CLOCK_SCALED && !(std::isfinite(C.speed) && C.speed > 0 && C.speed <= 1e6))
    throw OutOfRange("config->speed " + std::to_string(C.speed) + " is outside 0..1000000 (above 0)");
  // Entries past the count go unchecked, as the constructor does not read them.
  for (int ch = 1; ch <= C.dispensers; ++ch) {
    try {
      SettingsOf(C.dispenser[ch - 1]);
    } catch (const OutOfRange& e) {
      // Gives, for example, "config->dispenser[2].aux_thousandths 1000 is outside -1..999".
      throw OutOfRange("config->dispenser[" + std::to_string(ch - 1) + "]." + e.what());
    }
  }
  return C;
}

} // namespace simc
