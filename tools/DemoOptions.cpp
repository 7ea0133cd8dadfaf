/*
 * Turns the command line into Options, and the options into one plan per channel. Prices and
 * presets are held as whole hundredths from parsing to printing, so later sums and comparisons are
 * exact. ParseOptions walks the arguments once, checks each value with the small parsers above it,
 * and stops at the first bad one. Plans then deals the price and preset lists out over the
 * channels, and Figure and PresetText turn the hundredths back into text.
 */
#include "tools/DemoOptions.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace demo {
namespace {

// A decimal number with at most two places, in hundredths, within 1..Max hundredths.
bool ParseHundredths(const std::string& Text, int64_t Max, int64_t& Out) {
  if (Text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(Text.c_str(), &end);
  // The whole text must be consumed, so "20x" is refused, as are "inf" and "nan", which strtod
  // accepts.
  if (end != Text.c_str() + Text.size() || !std::isfinite(v)) return false;
  const double scaled = v * 100.0;
  // Most decimal fractions have no exact binary form, so the product may miss the whole number by
  // a hair; it is rounded and a tiny difference allowed. 45.605 gives 4560.5, half a unit from any
  // whole number, and is refused for its third decimal place.
  const double whole = std::floor(scaled + 0.5);
  if (std::fabs(scaled - whole) > 1e-6 || whole < 1 || whole > static_cast<double>(Max)) return false;
  Out = static_cast<int64_t>(whole);
  return true;
}

// Gives at least one part and keeps empty ones: "20l," yields "20l" and "". ParseHundredths then
// refuses the empty part, so a stray comma is an error, and a list that parses is not empty.
std::vector<std::string> Split(const std::string& Text) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (from <= Text.size()) {
    const std::size_t comma = Text.find(',', from);
    parts.push_back(Text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return parts;
}

bool ParseInt(const std::string& Text, long long Min, long long Max, long long& Out) {
  // From an empty text strtoll reads nothing and leaves end at the start, which would pass the
  // test below as 0, a value --seed accepts.
  if (Text.empty()) return false;
  char* end = nullptr;
  const long long v = std::strtoll(Text.c_str(), &end, 10);
  if (end != Text.c_str() + Text.size() || v < Min || v > Max) return false;
  Out = v;
  return true;
}

// Returns false so that a caller can set the error and leave in one statement.
bool Fail(std::string& Error, std::string Why) {
  Error = std::move(Why);
  return false;
}

} // namespace

const char* const kUsage =
    "usage: vesk-demo [options]\n"
    "  A filling day on simulated dispensers, driven through the VESK driver as a host drives it.\n"
    "  --channels N     channels 1..N, up to 32 (default 4)\n"
    "  --price LIST     unit prices, cycled over the channels, 0.01..99.99 (default 45.60,52.30,61.90)\n"
    "  --preset LIST    presets, cycled: 20l (litres, up to 999.99) or 500m (money, up to 9999.99);\n"
    "                   a bare number is litres (default 20l,500m,15l,1000m)\n"
    "  --speed X        simulated time runs X times faster than real time (default 10)\n"
    "  --seed N         seed of the fault dice (default 1)\n"
    "  --faults SPEC    0.02 (every fault), or kind:probability,... with the kinds\n"
    "                   noreply, throw, short, garbage, link, nondecimal, stuck (default off)\n"
    "  --trace FILE     write every exchange on the wire to FILE (- for stderr)\n"
    "  --poll-ms N      real milliseconds between two polls of a channel (default 25)\n"
    "  --live, --plain  force the live view or plain lines (default: live on a terminal)\n"
    "  --driver FILE    the driver library to load (default: the platform's own name)\n"
    "Exit code 0 when every channel's figures agree, 1 when one does not, 2 for bad options.\n";

// The two lists cycle independently. With the defaults, three prices and four presets, channel 4
// gets 45.60 with 1000m and channel 5 gets 52.30 with 20l. Neither list may be empty, as its size
// is the divisor.
std::vector<ChannelPlan> Options::Plans() const {
  std::vector<ChannelPlan> plans;
  for (int ch = 1; ch <= Channels; ++ch) {
    ChannelPlan p;
    p.Ch = ch;
    p.PriceCents = Prices[static_cast<std::size_t>(ch - 1) % Prices.size()];
    const auto& preset = Presets[static_cast<std::size_t>(ch - 1) % Presets.size()];
    p.Kind = preset.first;
    p.Preset = preset.second;
    plans.push_back(p);
  }
  return plans;
}

bool ParseOptions(const std::vector<std::string>& Args, Options& Out, std::string& Error) {
  // Works on a copy, so a failed parse leaves Out as it was.
  Options o = Out;
  for (std::size_t i = 0; i < Args.size(); ++i) {
    const std::string& a = Args[i];
    // Takes the next argument and moves the loop past it. Whatever follows is taken, dashes or
    // not: "--trace --live" traces to a file named "--live".
    auto value = [&](std::string& V) {
      if (i + 1 >= Args.size()) {
        Error = a + " needs a value";
        return false;
      }
      V = Args[++i];
      return true;
    };
    std::string v;
    long long n;
    if (a == "--help" || a == "-h") {
      o.Help = true;
    } else if (a == "--live") {
      o.Live = 1;
    } else if (a == "--plain") {
      o.Live = 0;
    } else if (a == "--channels") {
      if (!value(v)) return false;
      if (!ParseInt(v, 1, 32, n)) return Fail(Error, "--channels: a number 1..32");
      o.Channels = static_cast<int>(n);
    } else if (a == "--price") {
      if (!value(v)) return false;
      // A given list replaces the defaults, or the list of an earlier --price, rather than adding
      // to it.
      o.Prices.clear();
      for (const std::string& p : Split(v)) {
        int64_t cents;
        // Four digits travel: prices of 100 and more would lose their hundreds.
        if (!ParseHundredths(p, 9999, cents)) return Fail(Error, "--price: \"" + p + "\" is not a price 0.01..99.99");
        o.Prices.push_back(cents);
      }
    } else if (a == "--preset") {
      if (!value(v)) return false;
      o.Presets.clear();
      // Taken by value, because the unit letter is cut off before the number is parsed: "500m"
      // becomes money 50000, "20l" and "20" become volume 2000.
      for (std::string p : Split(v)) {
        sim::PresetKind kind = sim::PresetKind::Volume;
        if (!p.empty() && (p.back() == 'l' || p.back() == 'L')) {
          p.pop_back();
        } else if (!p.empty() && (p.back() == 'm' || p.back() == 'M')) {
          p.pop_back();
          kind = sim::PresetKind::Money;
        }
        int64_t h;
        // Volume presets travel as five digits, money presets as six.
        const int64_t max = kind == sim::PresetKind::Volume ? 99999 : 999999;
        if (!ParseHundredths(p, max, h))
          return Fail(Error, "--preset: \"" + p + "\" is not a preset (0.01..999.99 l, or 0.01..9999.99 with m)");
        o.Presets.emplace_back(kind, h);
      }
    } else if (a == "--speed") {
      if (!value(v)) return false;
      char* end = nullptr;
      const double s = std::strtod(v.c_str(), &end);
      // Written as a negated range so that NaN, which fails every comparison, is refused too.
      // Speed must be above zero because DeadlineMs divides by it.
      if (end != v.c_str() + v.size() || !(s > 0 && s <= 100000)) return Fail(Error, "--speed: a number above 0");
      o.Speed = s;
    } else if (a == "--seed") {
      if (!value(v)) return false;
      if (!ParseInt(v, 0, 0x7FFFFFFFFFFFFFFFLL, n)) return Fail(Error, "--seed: a non-negative number");
      o.Seed = static_cast<uint64_t>(n);
    } else if (a == "--faults") {
      if (!value(v)) return false;
      // The argument is built in full before Fail overwrites Error, so the parser's own text
      // survives behind the prefix.
      if (!sim::ParseFaults(v, o.Faults, Error)) return Fail(Error, "--faults: " + Error);
    } else if (a == "--trace") {
      if (!value(v)) return false;
      o.Trace = v;
    } else if (a == "--driver") {
      if (!value(v)) return false;
      o.Driver = v;
    } else if (a == "--poll-ms") {
      if (!value(v)) return false;
      if (!ParseInt(v, 1, 10000, n)) return Fail(Error, "--poll-ms: a number 1..10000");
      o.PollMs = static_cast<int>(n);
    } else {
      Error = "unknown option " + a;
      return false;
    }
  }
  // Set after the loop, so --seed and --faults may come in either order.
  o.Faults.Seed = o.Seed;
  Out = o;
  return true;
}

// The sign is written apart from the digits, since -5 / 100 is 0 and would lose it: -5 prints as
// "-0.05".
std::string Figure(int64_t Hundredths) {
  char buf[32];
  const int64_t a = Hundredths < 0 ? -Hundredths : Hundredths;
  std::snprintf(buf, sizeof buf, "%s%lld.%02lld", Hundredths < 0 ? "-" : "", static_cast<long long>(a / 100),
                static_cast<long long>(a % 100));
  return buf;
}

std::string PresetText(sim::PresetKind Kind, int64_t Preset) {
  switch (Kind) {
  case sim::PresetKind::Volume:
    return Figure(Preset) + " l";
  case sim::PresetKind::Money:
    return Figure(Preset);
  case sim::PresetKind::None:
    break;
  }
  return "-";
}

} // namespace demo
