#include "sim/Faults.h"

#include <cstdio>
#include <cstdlib>

namespace sim {
namespace {

// A probability written as a plain decimal number in 0..1.
bool ParseProbability(std::string_view Text, double& Value) {
  const std::string s(Text);
  if (s.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !(v >= 0.0 && v <= 1.0)) return false;
  Value = v;
  return true;
}

bool KindOf(std::string_view Name, std::size_t& Kind) {
  for (std::size_t k = 0; k < kFaultKinds; ++k)
    if (kFaultNames[k] == Name) {
      Kind = k;
      return true;
    }
  return false;
}

std::string KindList() {
  std::string s;
  for (std::size_t k = 0; k < kFaultKinds; ++k) s += (k ? ", " : "") + std::string(kFaultNames[k]);
  return s;
}

} // namespace

bool FaultSettings::Any() const {
  for (double p : Probability)
    if (p > 0) return true;
  return false;
}

bool ParseFaults(std::string_view Text, FaultSettings& Settings, std::string& Error) {
  FaultSettings parsed = Settings;
  parsed.Probability.fill(0.0);
  double all;
  if (ParseProbability(Text, all)) {
    parsed.Probability.fill(all);
    Settings = parsed;
    return true;
  }
  while (!Text.empty()) {
    const std::size_t comma = Text.find(',');
    const std::string_view item = Text.substr(0, comma);
    Text = comma == std::string_view::npos ? std::string_view{} : Text.substr(comma + 1);
    const std::size_t colon = item.find(':');
    double p;
    if (colon == std::string_view::npos || !ParseProbability(item.substr(colon + 1), p)) {
      Error = "fault \"" + std::string(item) + "\": expected kind:probability with a probability in 0..1";
      return false;
    }
    const std::string_view name = item.substr(0, colon);
    std::size_t kind;
    if (name == "all") {
      parsed.Probability.fill(p);
    } else if (KindOf(name, kind)) {
      parsed.Probability[kind] = p;
    } else {
      Error = "unknown fault \"" + std::string(name) + "\"; kinds: all, " + KindList();
      return false;
    }
  }
  Settings = parsed;
  return true;
}

std::string DescribeFaults(const FaultSettings& Settings) {
  std::string s;
  for (std::size_t k = 0; k < kFaultKinds; ++k) {
    if (Settings.Probability[k] <= 0) continue;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%s %g%%", s.empty() ? "" : ", ", std::string(kFaultNames[k]).c_str(),
                  Settings.Probability[k] * 100.0);
    s += buf;
  }
  return s.empty() ? "off" : s;
}

void FaultDice::Configure(const FaultSettings& S, uint8_t Ch) {
  Settings = S;
  Stream = S.Seed * 0x9E3779B97F4A7C15ULL + Ch;
}

void FaultDice::Inject(Fault F, int Count, int After) {
  const std::size_t k = static_cast<std::size_t>(F);
  Injected[k] = Count > 0 ? Count : 0;
  Skip[k] = After > 0 ? After : 0;
}

uint64_t FaultDice::Next() {
  // splitmix64: small, fast and the same on every platform.
  uint64_t z = (Stream += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

bool FaultDice::Roll(Fault F) {
  const std::size_t k = static_cast<std::size_t>(F);
  if (Injected[k] > 0) {
    if (Skip[k] == 0) {
      --Injected[k];
      return true;
    }
    --Skip[k];
  }
  const double p = Settings.Probability[k];
  if (p <= 0) return false;
  const double u = static_cast<double>(Next() >> 11) * 0x1.0p-53;
  return u < p;
}

} // namespace sim
