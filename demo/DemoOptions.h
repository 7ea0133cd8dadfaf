// The demo's command line, read through CLI11: every option takes "--name value" and
// "--name=value", and a bad value is refused with one line that names the option.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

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
  std::string Trace;   // file for the wire trace, "-" for stderr, empty for none
  std::string PcapHex; // file for the hex dump of the exchanges that text2pcap reads; empty for none
  std::string Driver;  // the library to load; empty for the platform's own name
  int PollMs = 25;     // real milliseconds between two polls of a channel
  int Live = -1;       // 1 live view, 0 plain lines, -1 live when stdout is a terminal

  std::vector<ChannelPlan> Plans() const;
  // The options that repeat this run, in the command line's own syntax.
  std::string CommandLine() const;
};

using cli::Parsed;

// Reads the arguments after the program name into Out (which keeps its values on Bad).
Parsed ParseOptions(const std::vector<std::string>& Args, Options& Out);

} // namespace demo
