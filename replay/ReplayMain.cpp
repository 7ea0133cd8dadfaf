// vesk-replay: the driver's code run against a recorded trace (the driver's own, any of its files
// or a chain of them, or the demo's), reporting the first difference, or that the whole trace
// matched.
#include <string>
#include <vector>

#include "platform/Console.h"
#include "replay/Replay.h"

int main(int argc, char** argv) {
  plat::UseUtf8Console();
  const std::string usage =
      "usage: vesk-replay TRACE...\n"
      "  Runs the driver against a trace's recorded replies and results: each host call the trace\n"
      "  has is made again, and what the driver sends and what it gives its host (the lines it\n"
      "  writes for the call: exchanges, polls, link states, returned values, what it raised) is\n"
      "  compared with the recorded lines; the report names the first line that differs.\n"
      "  TRACE: the driver's trace (VESK_TRACE), the demo's (--trace), or several files of one\n"
      "  trace in any order (the current file and its generations, plain or .gz), replayed in\n"
      "  the order of their serials; any one file replays alone.\n"
      "exit codes:\n"
      "  0  the whole trace matched (also one that ends before the driver's release)\n"
      "  1  a difference\n"
      "  2  a trace that cannot be read or replayed, or a wrong command line\n";
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      plat::WriteText(plat::ConsoleStream::Output, usage);
      return 0;
    }
    if (arg.empty() || arg[0] == '-') {
      plat::WriteText(plat::ConsoleStream::Error, "vesk-replay: no option " + arg + "\n" + usage);
      return 2;
    }
    files.push_back(arg);
  }
  if (files.empty()) {
    plat::WriteText(plat::ConsoleStream::Error, usage);
    return 2;
  }
  std::string name = files[0];
  if (files.size() > 1) name += " and " + std::to_string(files.size() - 1) + " more";
  const replay::Verdict verdict = replay::ReplayFiles(files);
  const std::string report = replay::Report(name, verdict);
  plat::WriteText(verdict.Matched() ? plat::ConsoleStream::Output : plat::ConsoleStream::Error, report);
  if (!verdict.Problem.empty()) return 2;
  return verdict.Matched() ? 0 : 1;
}
