// The programs' command lines (vesk-demo's, vesk-watch's), read through CLI11: what a reading
// comes to, and how a program says what it did not take.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace cli {

struct Parsed {
  enum Outcome { Run, Help, Bad } What = Run;
  std::string Text; // Help: the usage; Bad: one line saying what is wrong, without a line end
};

// Args (the words after the program's name) read by App: Help with the usage when it is asked
// for, Bad with CLI11's own line for a word it refuses.
Parsed Parse(CLI::App& App, const std::vector<std::string>& Args);

// A Help reading's usage on standard output, or a Bad one's line on standard error as
// "PROGRAM: TEXT (--help lists the options)"; nothing for Run.
void Report(const Parsed& P, const std::string& Program);

} // namespace cli
