// A simulated forecourt as a C host holds it (a vesk_sim* handle of the library's table): the
// dispensers on their clock, the channels without one, the recorder in front of them, and the
// faults and line setup the host chose. The port's callbacks (simc/PortCallbacks.h) call Front().
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "capi/HandleTable.h"
#include "sim/Faults.h"
#include "sim/Forecourt.h"
#include "sim/Recorder.h"
#include "simc/Clock.h"
#include "simc/TraceFile.h"
#include "simc/VacantLines.h"
#include "vesk/vesksim.h"

namespace simc {

class Simulator {
public:
  // Config is checked already (CheckedConfig).
  explicit Simulator(const vesk_sim_config& Config);
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Every exchange of the port passes here: traced, then to the dispenser if there is one.
  PortDispatcher& Front() { return Recorder; }
  sim::Forecourt& Court() { return Forecourt; }
  int Dispensers() const { return Populated.Dispensers(); }
  const sim::Clock& Time() const { return *Clock; }
  // Null for a scaled clock.
  SteppedClock* Manual() { return ManualClock; }
  TraceFile& Trace() { return File; }

  // Who sets a line up again after its link went down (null: nobody, the line keeps asking).
  void SetLineSetup(vesk_sim_line_setup_proc Setup, void* User);
  // One fault kind (or all, Kind < 0) of Ch (0: every channel), the stream started from Seed.
  void SetFault(int Ch, int Kind, double Probability, uint64_t Seed);
  // Every kind's probability from Settings (its seed included).
  void SetFaults(int Ch, const sim::FaultSettings& Settings);

private:
  static void VESK_CALL SetUpLine(void* Self, uint8_t Ch);
  template <class Change> void ChangeFaults(int Ch, Change&& Apply);

  std::unique_ptr<sim::Clock> Clock;
  SteppedClock* ManualClock = nullptr;
  sim::Forecourt Forecourt;
  VacantLines Populated;
  TraceFile File;
  sim::RecordingDispatcher Recorder;

  std::mutex Mutex;                                                       // what follows
  std::array<sim::FaultSettings, sim::Forecourt::kChannels + 1> Faults{}; // [0] unused
  vesk_sim_line_setup_proc Setup = nullptr;
  void* SetupUser = nullptr;
};

// The library's forecourts, by handle: a handle that is no live one answers VESK_E_ARGUMENT; a
// release waits for the calls in progress (the port's callbacks among them) and is refused on a
// thread inside one of them.
capi::HandleTable& Simulators();
std::uintptr_t ValueOf(vesk_sim* Handle);

// Config as vesk_sim_create may use it: BadArgument for an unknown version or clock, OutOfRange
// for a count, speed or setting out of range.
const vesk_sim_config& CheckedConfig(const vesk_sim_config& Config);

} // namespace simc
