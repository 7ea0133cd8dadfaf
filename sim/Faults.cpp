/*
 * Converts fault option text to per-kind probabilities and back, and decides whether a fault shows
 * on an exchange. ParseFaults works on a copy and assigns it to the caller's settings only on
 * success; FaultsOption writes text that it reads back. FaultDice takes such settings through
 * Configure, and Roll then consults pending injections before the random stream that Next
 * advances. The dice hold no lock, so threads sharing one need a lock around it.
 */
#include "sim/Faults.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sim {
namespace {

// A probability: a plain decimal number in 0..1, or a percentage 0%..100%.
enum class Probability { Read, NotANumber, OutOfRange };

// Writes Value only when it returns Read. 5% gives 5 / 100 = 0.05, while a bare 5 is OutOfRange
// and a lone % is NotANumber.
Probability ParseProbability(std::string_view Text, double& Value) {
  const bool percent = !Text.empty() && Text.back() == '%';
  const std::string s(percent ? Text.substr(0, Text.size() - 1) : Text);
  if (s.empty()) return Probability::NotANumber;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // The whole text must convert: noreply:0.05 stops strtod early and gives NotANumber, which sends
  // ParseFaults on to its list syntax.
  if (end != s.c_str() + s.size() || !std::isfinite(v)) return Probability::NotANumber;
  if (percent) v /= 100.0;
  if (!(v >= 0.0 && v <= 1.0)) return Probability::OutOfRange;
  Value = v;
  return Probability::Read;
}

std::string RangeError(std::string_view Text) {
  return "probability " + std::string(Text) + " is outside 0..1 (write 0.02 or 2% for two in a hundred)";
}

// The index found doubles as the Fault value, so kFaultNames must keep the order of the enum.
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
  // The copy carries Seed over; probabilities restart at zero, so a kind the text doesn't name
  // ends up off.
  FaultSettings parsed = Settings;
  parsed.Probability.fill(0.0);
  if (Text == "off") {
    Settings = parsed;
    return true;
  }
  double all = 0;
  switch (ParseProbability(Text, all)) {
  case Probability::Read:
    parsed.Probability.fill(all);
    Settings = parsed;
    return true;
  case Probability::OutOfRange:
    Error = RangeError(Text);
    return false;
  case Probability::NotANumber:
    break;
  }
  if (Text.empty()) {
    Error = "expected a probability, kind:probability,... or off";
    return false;
  }
  while (!Text.empty()) {
    const std::size_t comma = Text.find(',');
    const std::string_view item = Text.substr(0, comma);
    Text = comma == std::string_view::npos ? std::string_view{} : Text.substr(comma + 1);
    const std::size_t colon = item.find(':');
    if (colon == std::string_view::npos) {
      Error = "\"" + std::string(item) + "\" is neither a probability nor kind:probability";
      return false;
    }
    const std::string_view name = item.substr(0, colon);
    const std::string_view value = item.substr(colon + 1);
    std::size_t kind = 0;
    if (name != "all" && !KindOf(name, kind)) {
      Error = "unknown fault \"" + std::string(name) + "\"; kinds: all, " + KindList();
      return false;
    }
    double p = 0;
    switch (ParseProbability(value, p)) {
    case Probability::Read:
      break;
    case Probability::OutOfRange:
      Error = std::string(name) + ": " + RangeError(value);
      return false;
    case Probability::NotANumber:
      Error = std::string(name) + ": \"" + std::string(value) + "\" is not a probability 0..1";
      return false;
    }
    // Items apply left to right and later ones overwrite: all:0.05,garbage:0 leaves every kind but
    // garbage at 5%.
    if (name == "all")
      parsed.Probability.fill(p);
    else
      parsed.Probability[kind] = p;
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

std::string FaultsOption(const FaultSettings& Settings) {
  // The shortest text that reads back as the same number.
  auto text = [](double P) {
    char buf[32];
    // Seventeen significant digits identify any double, so the text is exact there at the latest;
    // 0.05 already matches at six.
    for (int digits = 6; digits <= 17; ++digits) {
      std::snprintf(buf, sizeof buf, "%.*g", digits, P);
      if (std::strtod(buf, nullptr) == P) break;
    }
    return std::string(buf);
  };
  if (!Settings.Any()) return "off";
  const double first = Settings.Probability[0];
  if (std::all_of(Settings.Probability.begin(), Settings.Probability.end(), [first](double P) { return P == first; }))
    return text(first);
  std::string s;
  for (std::size_t k = 0; k < kFaultKinds; ++k)
    if (Settings.Probability[k] > 0)
      s += (s.empty() ? "" : ",") + std::string(kFaultNames[k]) + ":" + text(Settings.Probability[k]);
  return s;
}

// Restarts the stream, so the same seed and channel repeat the same numbers. Pending injections
// stay.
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

// A call may use up an injection or a random number, so roll once per exchange F applies to. After
// Inject(F, 2, 1) the first call is an ordinary roll, the next two return true and the fourth is
// ordinary again.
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
  // A kind that is off draws nothing, so it doesn't shift the numbers other kinds get.
  if (p <= 0) return false;
  // The top 53 bits times 2^-53 give a u from 0 up to but not including 1, so p = 1 shows the
  // fault on every roll.
  const double u = static_cast<double>(Next() >> 11) * 0x1.0p-53;
  return u < p;
}

} // namespace sim
