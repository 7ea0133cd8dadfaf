/*
 * Turns the arguments after the program name into checked run settings, and those settings into
 * one plan per channel. A value option is registered with a callback that stores its value in a
 * working copy or, where the value has limits, refuses text outside them by throwing with the
 * option's name. The copy replaces the caller's settings after the whole command line has passed,
 * so a refused line or a help request leaves them as they were. Prices and presets are whole
 * hundredths from here on, and the settings can be written back as option text for the trace
 * header.
 */
#include "demo/DemoOptions.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "demo/Wording.h"

namespace demo {
namespace {

// A decimal number with at most two places, in hundredths, within 1..Max hundredths.
bool ParseHundredths(const std::string& Text, int64_t Max, int64_t& Out) {
  if (Text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(Text.c_str(), &end);
  // The end test refuses trailing text such as "20x"; infinities and NaN must go before the
  // rounding and the cast to an integer.
  if (end != Text.c_str() + Text.size() || !std::isfinite(v)) return false;
  const double scaled = v * 100.0;
  // Binary fractions rarely hit a hundredth exactly, so the scaled value is rounded and may be off
  // by a millionth. 45.60 gives 4560, while 12.345 scales to about 1234.5, half a unit from any
  // whole number, and is refused. Out is written on success alone.
  const double whole = std::floor(scaled + 0.5);
  if (std::fabs(scaled - whole) > 1e-6 || whole < 1 || whole > static_cast<double>(Max)) return false;
  Out = static_cast<int64_t>(whole);
  return true;
}

bool ParseInt(const std::string& Text, long long Min, long long Max, long long& Out) {
  // Without this test an empty text would pass the end check below and read as 0, which --seed
  // accepts.
  if (Text.empty()) return false;
  char* end = nullptr;
  // strtoll reports overflow through errno but does not clear it on success, so a value left by an
  // earlier call would refuse a good number.
  errno = 0;
  const long long v = std::strtoll(Text.c_str(), &end, 10);
  if (errno != 0 || end != Text.c_str() + Text.size() || v < Min || v > Max) return false;
  Out = v;
  return true;
}

// Leaves the option's callback by an exception, so the code after a call to it runs with a value
// that has passed its check.
[[noreturn]] void Refuse(const std::string& Option, const std::string& Why) { throw CLI::ValidationError(Option, Why); }

std::string Quoted(const std::string& Text) { return "\"" + Text + "\""; }

// An option whose value a function reads; repeated, the last one counts.
template <class Read>
CLI::Option* Value(CLI::App& App, const std::string& Name, const char* Type, Read R, const std::string& Help) {
  // The callback is stored in the app and runs during the parse, after this function has returned,
  // so it holds Name and R by value.
  return App
      .add_option_function<std::string>(
          Name, [Name, R](const std::string& V) { R(Name, V); }, Help)
      ->type_name(Type)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// --speed: from a hundredth of real time to a day in under a second.
constexpr double kSlowest = 0.01;
constexpr double kFastest = 100000;

// Keep this text in step with the code: the exit codes are the constants of demo/DemoMain.cpp, and
// the line forms shown are the ones ReadTraceLine in demo/HexDump.cpp accepts.
constexpr const char* kFooter = R"(Exit code 0 when every channel's figures agree, 1 when one does not, 2 for
bad options, a trace or hex dump that cannot be opened or a driver that cannot
be loaded, 3 when the trace or the hex dump could not be written whole.

The trace (--trace FILE) starts with a # line (date, driver, options, seed),
then has one line per exchange, seconds since the start first:
    0.812 ch03 > 40 03 14 25 36 47      sent: the command bytes
    0.915 ch03 < wait=50 max=255: 03 0E 00 00 10 ...
                                        read: its wait and longest reply,
                                        then the reply the driver was given
    1.020 ch03 < wait=50 max=255: -- rc=2
                                        --: no reply reached the driver;
                                        rc=N: the exchange's result (not 0)
    1.130 ch03 > 10 raised: simulated line fault on channel 3
                                        the exchange raised an exception
  ch2=NN: the second channel argument, when it differs from the first.
--pcap-hex FILE writes the exchanges for text2pcap (see the README):
  text2pcap -D -t ISO -l 147 FILE wire.pcapng)";

} // namespace

// Channels count from 1 and list positions from 0. Prices and presets cycle independently: with
// the defaults, channel 4 takes price 3 % 3 = 0, which is 4560, and preset 3 % 4 = 3, which is
// 100000 cents of money. Both lists must hold at least one entry, as their sizes are divisors.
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

// Writes channels, prices, presets, speed, polling, faults and seed, defaults included. The trace
// and dump files, the view mode and the driver library are left out.
std::string Options::CommandLine() const {
  auto list = [](const auto& Items, auto Text) {
    std::string s;
    for (const auto& i : Items) s += (s.empty() ? "" : ",") + Text(i);
    return s;
  };
  char speed[32];
  std::snprintf(speed, sizeof speed, "%g", Speed);
  std::string s = "--channels " + std::to_string(Channels);
  s += " --price " + list(Prices, [](int64_t P) { return Figure(P); });
  // The suffix is written for litres too, so each entry states its kind without leaning on the
  // default.
  s += " --preset " + list(Presets, [](const std::pair<sim::PresetKind, int64_t>& P) {
         return Figure(P.second) + (P.first == sim::PresetKind::Money ? "m" : "l");
       });
  s += " --speed " + std::string(speed) + " --poll-ms " + std::to_string(PollMs);
  s += " --faults " + sim::FaultsOption(Faults) + " --seed " + std::to_string(Seed);
  return s;
}

Parsed ParseOptions(const std::vector<std::string>& Args, Options& Out) {
  // The callbacks below refer to this copy, so it is declared before the app and outlives it.
  Options o = Out;
  CLI::App app("A filling day on simulated dispensers, driven through the VESK driver as a host\ndrives it.",
               "vesk-demo");
  // The same on every platform: no "/option" on Windows.
  app.allow_windows_style_options(false);
  app.get_formatter()->column_width(20);
  app.footer(kFooter);

  Value(
      app, "--channels", "N",
      [&o](const std::string& Name, const std::string& V) {
        long long n;
        if (!ParseInt(V, 1, 32, n)) Refuse(Name, Quoted(V) + " is not a number 1..32");
        o.Channels = static_cast<int>(n);
      },
      "channels 1..N, up to 32 (default 4)");
  Value(
      app, "--price", "LIST",
      [&o](const std::string& Name, const std::string& V) {
        // A fresh list replaces the default one instead of growing it, and it is assigned after
        // the loop, so one bad entry leaves the earlier prices in place.
        std::vector<int64_t> prices;
        for (const std::string& p : CLI::detail::split(V, ',')) {
          int64_t cents;
          // Four digits travel: prices of 100 and more would lose their hundreds.
          if (!ParseHundredths(p, 9999, cents)) Refuse(Name, Quoted(p) + " is not a price 0.01..99.99");
          prices.push_back(cents);
        }
        o.Prices = prices;
      },
      "unit prices, cycled over the channels, 0.01..99.99\n(default 45.60,52.30,61.90)");
  Value(
      app, "--preset", "LIST",
      [&o](const std::string& Name, const std::string& V) {
        std::vector<std::pair<sim::PresetKind, int64_t>> presets;
        for (std::string p : CLI::detail::split(V, ',')) {
          sim::PresetKind kind = sim::PresetKind::Volume;
          // The suffix must come off before the number is read, because ParseHundredths accepts
          // nothing after the digits. "500m" becomes money 50000, and both "20l" and "20" become
          // volume 2000.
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
            Refuse(Name, Quoted(p) + " is not a preset (0.01..999.99 l, or 0.01..9999.99 with m)");
          presets.emplace_back(kind, h);
        }
        o.Presets = presets;
      },
      "presets, cycled: 20l (litres, up to 999.99) or 500m\n(money, up to 9999.99); a bare number is litres\n"
      "(default 20l,500m,15l,1000m)");
  Value(
      app, "--speed", "X",
      [&o](const std::string& Name, const std::string& V) {
        char* end = nullptr;
        const double s = std::strtod(V.c_str(), &end);
        // Written as a negated range test so that NaN, for which both comparisons are false, is
        // refused along with values outside the limits.
        if (V.empty() || end != V.c_str() + V.size() || !(s >= kSlowest && s <= kFastest))
          Refuse(Name, Quoted(V) + " is not a number from 0.01 to 100000");
        o.Speed = s;
      },
      "simulated time runs X times faster than real time,\n0.01 to 100000 (default 10)");
  Value(
      app, "--seed", "N",
      [&o](const std::string& Name, const std::string& V) {
        long long n;
        if (!ParseInt(V, 0, 0x7FFFFFFFFFFFFFFFLL, n)) Refuse(Name, Quoted(V) + " is not a non-negative number");
        o.Seed = static_cast<uint64_t>(n);
      },
      "seed of the fault dice (default 1)");
  Value(
      app, "--faults", "SPEC",
      [&o](const std::string& Name, const std::string& V) {
        std::string error;
        if (!sim::ParseFaults(V, o.Faults, error)) Refuse(Name, error);
      },
      "0.02 or 2% (every kind), or kind:probability,... with\nthe kinds noreply, throw, short, garbage, link,\n"
      "nondecimal, stuck; off (the default)");
  Value(
      app, "--trace", "FILE", [&o](const std::string&, const std::string& V) { o.Trace = V; },
      "write every exchange on the wire to FILE (- for stderr)");
  Value(
      app, "--pcap-hex", "FILE",
      [&o](const std::string& Name, const std::string& V) {
        // An empty name would mean "no dump" to the rest of the program, and unlike --trace this
        // option has no meaning for a dash.
        if (V.empty() || V == "-") Refuse(Name, "needs a file name");
        o.PcapHex = V;
      },
      "write every exchange as a hex dump for text2pcap");
  Value(
      app, "--poll-ms", "N",
      [&o](const std::string& Name, const std::string& V) {
        long long n;
        if (!ParseInt(V, 1, 10000, n)) Refuse(Name, Quoted(V) + " is not a number 1..10000");
        o.PollMs = static_cast<int>(n);
      },
      "real milliseconds between two polls of a channel\n(default 25)");
  CLI::Option* live = app.add_flag_callback(
      "--live", [&o] { o.Live = 1; }, "force the live view");
  CLI::Option* plain = app.add_flag_callback(
      "--plain", [&o] { o.Live = 0; }, "plain lines (default: live on a terminal)");
  // Both flags write o.Live, so giving both would leave the choice to the order of their
  // callbacks. With neither, it stays -1 and the terminal decides.
  live->excludes(plain);
  Value(
      app, "--driver", "FILE", [&o](const std::string&, const std::string& V) { o.Driver = V; },
      "the driver library to load (default: the platform's\nown name)");

  const Parsed parsed = cli::Parse(app, Args);
  if (parsed.What != Parsed::Run) return parsed;
  if (live->count() > 0 && plain->count() > 0) return {Parsed::Bad, "--live and --plain exclude each other"};
  // Copied after the parse, so the fault dice get the final seed whichever of --seed and --faults
  // came first.
  o.Faults.Seed = o.Seed;
  Out = o;
  return {};
}

} // namespace demo
