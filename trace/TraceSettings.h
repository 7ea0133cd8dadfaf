// Whether and where the driver writes its own trace: read when a driver is created, from the
// environment and from the mode file, so a station switches it on without rebuilding its host.
//
//   VESK_TRACE=<path>        or  Trace=<path>       the trace (docs/host-guide.md, section 10)
//   VESK_TRACE_HEX=<path>    or  TraceHex=<path>    the same exchanges as a hex dump for text2pcap
//   VESK_TRACE_LIMIT=<MiB>   or  TraceLimit=<MiB>   the size at which a file is rotated (default 64)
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

constexpr uint64_t kDefaultLimitMiB = 64;
constexpr uint64_t kMaxLimitMiB = 2047; // a file offset that 32 bits hold
constexpr uint32_t kDefaultGenerations = 8; // the earlier files kept beside the trace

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
// MiB from 1 to kMaxLimitMiB reads as the default.
Settings ReadSettings(const plat::TIniFile& ModeFile, const Environment& Env = ProcessEnvironment);

} // namespace trace
