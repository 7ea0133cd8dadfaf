// The exported functions of the simulator's C interface: each checks its arguments, does its
// one thing on the forecourt and turns whatever is raised into a result code and this thread's
// last error, as the driver's C interface does (capi/Outcome.h).
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "capi/Outcome.h"
#include "sim/Faults.h"
#include "simc/PortCallbacks.h"
#include "simc/Records.h"
#include "simc/Simulator.h"
#include "vesk/Exceptions.h"
#include "vesk/vesksim.h"

namespace {

using capi::BadArgument;
using capi::Required;
using simc::OutOfRange;
using simc::Simulator;

// Exports the symbol even when the library is compiled with hidden visibility as its default.
#define VESKSIM_EXPORT __attribute__((visibility("default")))

// A range error of the simulator's: VESK_E_RANGE, its message saying what was out of range.
class NamedRangeError : public ERangeError {
public:
  explicit NamedRangeError(std::string Text) { Message = std::move(Text); }
};

// OutOfRange is no ERangeError, so it is turned into one here, inside the body that capi::Guarded
// runs; every other exception passes through to capi::Guarded as it was raised. The function's
// name goes in front of the reason: "vesk_sim_view: channel 5 is outside 1..4 (the dispensers)".
template <class Body> int32_t Guarded(const char* Function, Body&& Run) noexcept {
  return capi::Guarded(Function, [&] {
    try {
      Run();
    } catch (const OutOfRange& e) {
      throw NamedRangeError(std::string(Function) + ": " + e.what());
    }
  });
}

// Runs Body on the forecourt of a live handle, which it holds against a release until it returns.
template <class Body> int32_t OnSim(const char* Function, vesk_sim* Handle, Body&& Run) noexcept {
  return Guarded(Function, [&] {
    // The hold lasts as long as this named local, so it has to outlive Run; a temporary would let
    // go before Run began. The cast below relies on vesk_sim_create registering Simulator objects
    // in this table.
    const capi::HandleTable::Call call(simc::Simulators(), simc::ValueOf(Handle), capi::ThisThread());
    Run(*static_cast<Simulator*>(call.Object()));
  });
}

// Both bounds are allowed values. Returns the channel it was given, so that a caller can check and
// keep it in one step.
int Channel(int32_t Ch, int Low, int High, const char* Which) {
  if (Ch < Low || Ch > High)
    throw OutOfRange("channel " + std::to_string(Ch) + " is outside " + std::to_string(Low) + ".." +
                     std::to_string(High) + " (" + Which + ")");
  return Ch;
}
// A channel with a dispenser, or 0 for all of them where All.
int DispenserChannel(Simulator& S, int32_t Ch, bool All = false) {
  return Channel(Ch, All ? 0 : 1, S.Dispensers(), All ? "0 for every dispenser" : "the dispensers");
}
// Goes by the lines of the whole forecourt, with or without a dispenser. With 4 dispensers channel
// 20 passes here, while DispenserChannel refuses it.
int LineChannel(int32_t Ch, bool All = false) {
  return Channel(Ch, All ? 0 : 1, VESK_SIM_CHANNELS, All ? "0 for every line" : "the lines");
}

// The cast needs the C constants and sim::Fault to number the kinds alike; the assertions in
// simc/Records.cpp compare their count and one of the kinds.
sim::Fault FaultOf(int32_t Kind) {
  if (Kind < 0 || Kind >= VESK_SIM_FAULT_KINDS)
    throw BadArgument("kind " + std::to_string(Kind) + " is no VESK_SIM_FAULT_* kind");
  return static_cast<sim::Fault>(Kind);
}

} // namespace

extern "C" {

VESKSIM_EXPORT int32_t VESK_CALL vesk_sim_version(int32_t* major, int32_t* minor, int32_t* patch) {
  return capi::ReadVersion("vesk_sim_version", major, minor, patch);
}

VESKSIM_EXPORT int32_t VESK_CALL vesk_sim_last_error(int32_t encoding, char* buffer, uint32_t size, uint32_t* length) {
  return capi::ReadLastError(encoding, buffer, size, length);
}

// The version is compared before anything is written, so a host built for another record gets an
// error and its memory stays as it was.
VESKSIM_EXPORT int32_t VESK_CALL vesk_sim_config_init(vesk_sim_config* config, uint32_t version) {
  return Guarded("vesk_sim_config_init", [&] {
    vesk_sim_config& out = Required(config, "config");
    if (version != VESK_SIM_CONFIG_VERSION)
      throw BadArgument("version " + std::to_string(version) + " is not VESK_SIM_CONFIG_VERSION (" +
                        std::to_string(VESK_SIM_CONFIG_VERSION) + ")");
    out = simc::DefaultConfig();
  });
}

VESKSIM_EXPORT int32_t VESK_CALL vesk_sim_create(const vesk_sim_config* config, vesk_sim** sim) {
  return Guarded("vesk_sim_create", [&] {
    vesk_sim*& out = Required(sim, "sim");
    // CheckedConfig returns a reference to the record it is given, so the defaults need a name
    // here: they have to live until the Simulator's constructor has read them.
    const vesk_sim_config defaults = simc::DefaultConfig();
    auto made = std::make_unique<Simulator>(simc::CheckedConfig(config != nullptr ? *config : defaults));
    // The unique_ptr still owns the simulator while Register runs, so a failure there frees it.
    // *sim is written only after registration has succeeded; on an error the host's variable keeps
    // its old value.
    out = reinterpret_cast<vesk_sim*>(simc::Simulators().Register(made.get(), [] {}));
    made.release(); // the table's now
  });
}

// Goes to the table directly and not through OnSim: OnSim would make this thread a caller of the
// very forecourt it releases, and a release is refused on such a thread.
VESKSIM_EXPORT int32_t VESK_CALL vesk_sim_release(vesk_sim* sim) {
  return Guarded("vesk_sim_release",
                 [&] { simc::Simulators().Release(simc::ValueOf(sim), capi::ThisThread(), nullptr); });
}

// The port carries the handle itself as its user and holds nothing on the forecourt. Each callback
// looks the handle up again, so a port kept past the release still gets an answer.
VESKSIM_EXPORT int32_t VESK_CALL vesk_sim_port(vesk_sim* sim, vesk_port* port) {
  return OnSim("vesk_sim_port", sim, [&](Simulator&) { Required(port, "port") = simc::PortOf(sim); });
}

VESKSIM_EXPORT int32_t VESK_CALL vesk_sim_set_line_setup(vesk_sim* sim, vesk_sim_line_setup_proc setup, void* user) {
  return OnSim("vesk_sim_set_line_setup", sim, [&](Simulator& s) { s.SetLineSetup(setup, user); });
}

// Works on a manual clock only. A negative step, or one past the clock's limit, raises OutOfRange
// in Advance and leaves the time where it was.
VESKSIM_EXPORT int32_t VESK_CALL vesk_sim_advance(vesk_sim* sim, int64_t ms) {
  return OnSim("vesk_sim_advance", sim, [&](Simulator& s) {
    simc::SteppedClock* clock = s.Manual();
    if (clock == nullptr) throw BadArgument("the clock is scaled: it runs by itself");
    clock->Advance(ms);
  });
}

VESKSIM_EXPORT int32_t VESK_CALL vesk_sim_now(vesk_sim* sim, int64_t* ms) {
  return OnSim("vesk_sim_now", sim, [&](Simulator& s) { Required(ms, "ms") = s.Time().NowMs(); });
}

VESKSIM_EXPORT int32_t VESK_CALL vesk_sim_configure(vesk_sim* sim, int32_t ch,
                                                    const vesk_sim_dispenser_settings* settings) {
  return OnSim("vesk_sim_configure", sim, [&](Simulator& s) {
    const int which = DispenserChannel(s, ch, true);
    // All the settings are checked before the loop starts, so a field out of range changes no
    // dispenser, even with channel 0.
    const sim::DispenserSettings made = simc::SettingsOf(Required(settings, "settings"));
    // Channel 0 runs from 1 to the number of dispensers; channel 3 runs from 3 to 3, a single
    // pass.
    for (int c = which == 0 ? 1 : which; c <= (which == 0 ? s.Dispensers() : which); ++c)
      s.Court().At(c).Configure(made);
  });
}

VESKSIM_EXPORT int32_t VESK_CALL vesk_sim_get_settings(vesk_sim* sim, int32_t ch,
                                                       vesk_sim_dispenser_settings* settings) {
  return OnSim("vesk_sim_get_settings", sim, [&](Simulator& s) {
    // Channel 0 is refused here, since one record can hold the settings of one dispenser only.
    const int which = DispenserChannel(s, ch);
    Required(settings, "settings") = simc::SettingsOf(s.Court().At(which).Settings());
  });
}

VESKSIM_EXPORT int32_t VESK_CALL vesk_sim_view(vesk_sim* sim, int32_t ch, vesk_sim_dispenser_view* view) {
  return OnSim("vesk_sim_view", sim, [&](Simulator& s) {
    const int which = DispenserChannel(s, ch);
    Required(view, "view") = simc::ViewOf(s.Court().At(which).View());
  });
}

VESKSIM_EXPORT int32_t VESK_CALL vesk_sim_stats(vesk_sim* sim, int32_t ch, vesk_sim_line_stats* stats) {
  return OnSim("vesk_sim_stats", sim, [&](Simulator& s) {
    // Any line will do, one without a dispenser included; 0 is refused, as there is no sum over
    // the lines.
    const int which = LineChannel(ch);
    Required(stats, "stats") = simc::StatsOf(s.Court().Stats(which));
  });
}

VESKSIM_EXPORT int32_t VESK_CALL vesk_sim_set_fault(vesk_sim* sim, int32_t ch, int32_t kind, double probability,
                                                    uint64_t seed) {
  return OnSim("vesk_sim_set_fault", sim, [&](Simulator& s) {
    const int which = LineChannel(ch, true);
    // Called for its check alone. SetFault takes the number itself, because there a negative kind
    // stands for all of them.
    if (kind != VESK_SIM_FAULT_ALL) FaultOf(kind);
    // Written as a negated "inside" test so that NaN, which fails every comparison, is refused as
    // well.
    if (!(probability >= 0 && probability <= 1))
      throw OutOfRange("probability " + std::to_string(probability) + " is outside 0..1");
    s.SetFault(which, kind, probability, seed);
  });
}

VESKSIM_EXPORT int32_t VESK_CALL vesk_sim_set_faults(vesk_sim* sim, int32_t ch, const char* text, uint64_t seed) {
  return OnSim("vesk_sim_set_faults", sim, [&](Simulator& s) {
    const int which = LineChannel(ch, true);
    // The text is parsed into a local record first, so a mistake anywhere in it leaves the line's
    // present faults in force. On success the whole record replaces the old one, unlike
    // vesk_sim_set_fault, which keeps the other kinds' probabilities.
    sim::FaultSettings parsed;
    parsed.Seed = seed;
    std::string error;
    if (!sim::ParseFaults(&Required(text, "text"), parsed, error)) throw BadArgument(error);
    s.SetFaults(which, parsed);
  });
}

VESKSIM_EXPORT int32_t VESK_CALL vesk_sim_inject(vesk_sim* sim, int32_t ch, int32_t kind, int32_t count,
                                                 int32_t after) {
  return OnSim("vesk_sim_inject", sim, [&](Simulator& s) {
    const int which = LineChannel(ch);
    // One definite kind is needed here: FaultOf refuses any negative number, so there is no
    // injecting all kinds at once.
    const sim::Fault fault = FaultOf(kind);
    if (count < 0) throw OutOfRange("count " + std::to_string(count) + " is below 0");
    if (after < 0) throw OutOfRange("after " + std::to_string(after) + " is below 0");
    s.Court().Inject(which, fault, count, after);
  });
}

VESKSIM_EXPORT int32_t VESK_CALL vesk_sim_record(vesk_sim* sim, const char* path) {
  return OnSim("vesk_sim_record", sim, [&](Simulator& s) {
    // A null path ends the trace, and does no harm when none is open. The path "-" sends it to
    // standard error.
    if (path == nullptr) {
      s.Trace().Close();
      return;
    }
    std::string why;
    if (!s.Trace().Open(path, why)) throw std::runtime_error("vesk_sim_record: " + why);
  });
}

} // extern "C"
