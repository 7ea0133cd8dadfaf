// vesk-watch's command line, read through CLI11 as the demo's is: "--name value" and
// "--name=value", and a bad value refused with one line that names the option.
#pragma once

#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace watch {

// Exit codes.
constexpr int kShown = 0;      // the board was printed, or the live view ended by an interrupt
constexpr int kUnreadable = 1; // --once: no file at TRACE, or one that cannot be read
constexpr int kBadOptions = 2;

struct Options {
  std::string Trace;
  bool Once = false;
  bool Utc = false;
  int Columns = 0; // the size the board is laid out for; 0: the terminal's
  int Rows = 0;
};

using cli::Parsed;

// Reads the arguments after the program name into Out (which keeps its values on Bad).
Parsed ParseOptions(const std::vector<std::string>& Args, Options& Out);

} // namespace watch
