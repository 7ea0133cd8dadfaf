// The demo's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/Dispenser.h"
#include "sim/Faults.h"

namespace demo {

// What one channel is asked to deliver.
struct ChannelPlan {
  int Ch = 1;
  int64_t PriceCents = 0;
  sim::PresetKind Kind = sim::PresetKind::Volume;
  int64_t Preset = 0; // hundredths of a litre or cents
};

struct Options {
  int Channels = 4;
  std::vector<int64_t> Prices{4560, 5230, 6190};           // cents per litre, cycled
  std::vector<std::pair<sim::PresetKind, int64_t>> Presets{// cycled
                                                           {sim::PresetKind::Volume, 2000},
                                                           {sim::PresetKind::Money, 50000},
                                                           {sim::PresetKind::Volume, 1500},
                                                           {sim::PresetKind::Money, 100000}};
  double Speed = 10.0; // simulated time runs this many times faster than real time
  uint64_t Seed = 1;
  sim::FaultSettings Faults;
  std::string Trace;  // file for the wire trace, "-" for stderr, empty for none
  std::string Driver; // the library to load; empty for the platform's own name
  int PollMs = 25;    // real milliseconds between two polls of a channel
  int Live = -1;      // 1 live view, 0 plain lines, -1 live when stdout is a terminal
  bool Help = false;

  std::vector<ChannelPlan> Plans() const;
};

// Reads the arguments after the program name. False, with Error set, for a bad one.
bool ParseOptions(const std::vector<std::string>& Args, Options& Out, std::string& Error);

extern const char* const kUsage;

// "20.00 l" or "500.00"; cents or hundredths as a decimal figure with two places.
std::string Figure(int64_t Hundredths);
std::string PresetText(sim::PresetKind Kind, int64_t Preset);

} // namespace demo
