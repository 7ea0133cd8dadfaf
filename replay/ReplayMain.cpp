// vesk-replay: the driver's code run against a recorded trace (the driver's own, or the demo's),
// reporting the first exchange that differs, or that the whole trace matched.
//
//   vesk-replay TRACE
//
// Exit code: 0 the whole trace matched, 1 a difference, 2 a trace that cannot be read or replayed.
#include <fstream>
#include <string>

#include "platform/Console.h"
#include "replay/Replay.h"

int main(int argc, char** argv) {
  plat::UseUtf8Console();
  const std::string usage =
      "usage: vesk-replay TRACE\n"
      "  Runs the driver against the trace's recorded replies and results and reports the first\n"
      "  exchange that differs from the recorded one.\n"
      "Exit code 0 when the whole trace matched, 1 when an exchange differs (named on standard\n"
      "error), 2 for a trace that cannot be read or replayed, or a wrong command line.\n";
  if (argc != 2 || std::string(argv[1]).empty() || argv[1][0] == '-') {
    const bool help = argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h");
    plat::WriteText(help ? plat::ConsoleStream::Output : plat::ConsoleStream::Error, usage);
    return help ? 0 : 2;
  }
  const std::string file = argv[1];
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    plat::WriteText(plat::ConsoleStream::Error, "vesk-replay: cannot read " + file + "\n");
    return 2;
  }
  replay::Recorded recorded = replay::ReadRecorded(in);
  const replay::Verdict verdict = replay::Replay(recorded);
  const std::string report = replay::Report(file, verdict);
  plat::WriteText(verdict.Matched() ? plat::ConsoleStream::Output : plat::ConsoleStream::Error, report);
  if (!verdict.Problem.empty()) return 2;
  return verdict.Matched() ? 0 : 1;
}
