// A simulated forecourt as a C host holds it (vesk_sim*): the dispensers on their clock, the
// channels without one, the recorder in front of them, and the faults and line setup the host
// chose. The port's callbacks (simc/PortCallbacks.h) call Front().
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "sim/Clock.h"
#include "sim/Faults.h"
#include "sim/Forecourt.h"
#include "sim/Recorder.h"
#include "simc/TraceFile.h"
#include "simc/VacantLines.h"
#include "vesk/vesksim.h"

struct vesk_sim {
  // Config is checked already (simc::CheckedConfig).
  explicit vesk_sim(const vesk_sim_config& Config);
  vesk_sim(const vesk_sim&) = delete;
  vesk_sim& operator=(const vesk_sim&) = delete;

  // Every exchange of the port passes here: traced, then to the dispenser if there is one.
  PortDispatcher& Front() { return Recorder; }
  sim::Forecourt& Court() { return Forecourt; }
  int Dispensers() const { return Populated.Dispensers(); }
  const sim::Clock& Time() const { return *Clock; }
  // Null for a scaled clock.
  sim::ManualClock* Manual() { return ManualClock; }
  simc::TraceFile& Trace() { return File; }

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
  sim::ManualClock* ManualClock = nullptr;
  sim::Forecourt Forecourt;
  simc::VacantLines Populated;
  simc::TraceFile File;
  sim::RecordingDispatcher Recorder;

  std::mutex Mutex;                                                       // what follows
  std::array<sim::FaultSettings, sim::Forecourt::kChannels + 1> Faults{}; // [0] unused
  vesk_sim_line_setup_proc Setup = nullptr;
  void* SetupUser = nullptr;
};

namespace simc {

// Config as vesk_sim_create may use it: BadArgument for an unknown version or clock, OutOfRange
// for a count, speed or setting out of range.
const vesk_sim_config& CheckedConfig(const vesk_sim_config& Config);

} // namespace simc
