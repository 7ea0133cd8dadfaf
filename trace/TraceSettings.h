// Whether and where the driver writes its own trace: read when a driver is created, from the
// environment and from the mode file, so a station switches it on without rebuilding its host.
//
//   VESK_TRACE=<path>              or  Trace=<path>             the trace (docs/host-guide.md, section 10)
//   VESK_TRACE_HEX=<path>          or  TraceHex=<path>          the same exchanges as a hex dump for text2pcap
//   VESK_TRACE_LIMIT=<MiB>         or  TraceLimit=<MiB>         the size at which a file is rotated (default 32)
//   VESK_TRACE_GENERATIONS=<count> or  TraceGenerations=<count> the earlier files kept (default 32)
//
// The keys are in the mode file's section "VESK"; a variable that is set wins over its key, an
// empty one switching its file off. Nothing set: no trace, and the driver is the plain one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plat {
class TIniFile;
}

namespace trace {

// 32 MiB a file and 32 kept: a day of a busy station (some 400 MB of lines) is 12 files, which
// take some 100 MiB with the kept ones compressed (docs/host-guide.md, section 17).
constexpr uint64_t kDefaultLimitMiB = 32;
constexpr uint64_t kMaxLimitMiB = 2047;      // a file offset that 32 bits hold
constexpr uint32_t kDefaultGenerations = 32; // the earlier files kept beside the trace
constexpr uint32_t kMaxGenerations = 99;
// The whole trace, its current file and every kept one, never takes more than this many times
// its limit on the disk: older generations are dropped first (256 MiB at the defaults).
constexpr uint64_t kBoundLimits = 8;

struct Settings {
  std::string Path;    // the trace; empty: none
  std::string HexPath; // the hex dump; empty: none
  uint64_t LimitBytes = kDefaultLimitMiB * 1024 * 1024;
  uint32_t Generations = kDefaultGenerations;
  // A value the settings gave that is not in force, and why: one note each, for the header.
  std::vector<std::string> Notes;
  // The trace's lines handed to a program of the project's own instead (the replay compares
  // them); never set by the settings.
  std::function<void(const std::string& Line)> Lines;

  bool On() const { return !Path.empty() || !HexPath.empty() || Lines != nullptr; }
};

// A variable of the environment, none when it is not set.
using Environment = std::function<std::optional<std::string>(const char* Name)>;
std::optional<std::string> ProcessEnvironment(const char* Name);

// The settings from the environment and the mode file. A limit that is not a whole number of
// MiB from 1 to kMaxLimitMiB, and a count of generations that is not one from 1 to
// kMaxGenerations, read as the default, with a note that says what was given and why it is not
// in force ("TraceLimit=abc not used: not a whole number of MiB from 1 to 2047").
Settings ReadSettings(const plat::TIniFile& ModeFile, const Environment& Env = ProcessEnvironment);

} // namespace trace
