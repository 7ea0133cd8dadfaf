// What faults a channel of the simulated line shows, and when.
//
// Each fault kind has a probability that is rolled on every exchange it applies to, on a
// random stream of the channel's own: a channel's faults depend only on the seed and on its own
// exchanges, never on how the host's threads interleave. Tests inject a fault for the next few
// exchanges it applies to instead, which is exact.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/Wire.h"

namespace sim {

struct FaultSettings {
  std::array<double, kFaultKinds> Probability{};
  uint64_t Seed = 1;

  double& operator[](Fault F) { return Probability[static_cast<std::size_t>(F)]; }
  double operator[](Fault F) const { return Probability[static_cast<std::size_t>(F)]; }
  bool Any() const;
};

// Reads the demo's fault option: "0.05" or "all:0.05" (every kind), or a list of kinds with
// their probabilities, "noreply:0.05,garbage:0.01"; a probability may be written in percent
// ("5%"), and "off" turns every kind off. On a bad text, Error says why and Settings stay as
// they were.
bool ParseFaults(std::string_view Text, FaultSettings& Settings, std::string& Error);

// "noreply 5%, garbage 1%", or "off".
std::string DescribeFaults(const FaultSettings& Settings);
// The option text that ParseFaults reads back into the same probabilities: "0.05" when every
// kind has it, "noreply:0.05,garbage:0.01", or "off".
std::string FaultsOption(const FaultSettings& Settings);

// The dice of one channel.
class FaultDice {
public:
  // New probabilities and a stream that starts from the seed and the channel number.
  void Configure(const FaultSettings& Settings, uint8_t Ch);
  // Of the exchanges that F applies to, the After that come first pass as usual (rolled), and
  // the Count that follow show F, whatever its probability.
  void Inject(Fault F, int Count, int After = 0);
  // Whether F shows on this exchange: an injected one first, else a roll of its probability.
  bool Roll(Fault F);
  // A raw number from the channel's stream (garbage bytes, cut lengths).
  uint64_t Next();

private:
  FaultSettings Settings;
  uint64_t Stream = 0;
  std::array<int, kFaultKinds> Injected{};
  std::array<int, kFaultKinds> Skip{};
};

} // namespace sim
