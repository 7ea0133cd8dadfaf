// vesk-pcap: a trace (the driver's own, any of its kept files, plain or compressed, or the demo's)
// as a pcapng capture for Wireshark.
//
//   vesk-pcap TRACE... -o OUT.pcapng [--from TIME] [--to TIME]
//
// Exit code: 0 every line converted; 1 the capture was written, but not all of the trace is in it
// (lines that could not be converted, files missing between those given, a file that could not be
// read to its end: each said on standard error); 2 nothing was written: a bad option, no trace, a
// trace that cannot be opened, a capture that cannot be written.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pcap/CaptureFile.h"
#include "pcap/ReadTrace.h"
#include "pcap/TraceToPackets.h"
#include "pcap/WallTime.h"
#include "platform/Console.h"
#include "vesk/Version.h"

namespace {

const char* const kUsage =
    "usage: vesk-pcap TRACE... -o OUT.pcapng [--from TIME] [--to TIME]\n"
    "  Converts a trace of the VESK driver (its own file, any of the kept files, plain or gzip'd,\n"
    "  or the demo's --trace) into a capture for Wireshark: each exchange at its time with how long\n"
    "  it took, the host's calls and the operator's messages as packet comments. Open it with the\n"
    "  dissector vesk.lua.\n"
    "  -o, --output FILE   the capture to write (replaced when complete)\n"
    "  --from TIME         only the exchanges from TIME on: ISO 8601 with the seconds, in UTC\n"
    "                      (2026-12-19T11:30:00Z) or at an offset (2026-12-19T14:30:00+03:00)\n"
    "  --to TIME           only those before TIME\n"
    "  -h, --help          this text\n"
    "      --version       the version\n"
    "exit codes:\n"
    "  0  every line converted\n"
    "  1  the capture was written, but not all of the trace is in it: lines that could not be\n"
    "     converted, files missing between those given, a file not readable to its end (each\n"
    "     said on standard error)\n"
    "  2  nothing written: a bad option, no trace, a trace that cannot be opened, a capture that\n"
    "     cannot be written\n";

void Say(std::string_view Text) {
  plat::WriteText(plat::ConsoleStream::Error, "vesk-pcap: " + std::string(Text) + "\n");
}

} // namespace

int main(int argc, char** argv) {
  plat::UseUtf8Console();
  std::vector<std::string> traces;
  std::string output;
  std::optional<int64_t> from, to;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      plat::WriteText(plat::ConsoleStream::Output, kUsage);
      return 0;
    }
    if (a == "--version") {
      plat::WriteText(plat::ConsoleStream::Output, "vesk-pcap " VESK_VERSION_STRING "\n");
      return 0;
    }
    if (a == "-o" || a == "--output") {
      if (i + 1 == argc) {
        Say(a + " needs the capture's file name");
        return 2;
      }
      output = argv[++i];
    } else if (a.rfind("--output=", 0) == 0) {
      output = a.substr(9);
    } else if (a == "--from" || a == "--to") {
      int64_t at;
      if (i + 1 == argc || !pcap::ReadWallTime(argv[i + 1], at)) {
        Say(a + " needs a time such as 2026-12-19T11:30:00Z or 2026-12-19T14:30:00+03:00" +
            (i + 1 == argc ? std::string() : ", not " + std::string(argv[i + 1])));
        return 2;
      }
      (a == "--from" ? from : to) = at;
      ++i;
    } else if (!a.empty() && a[0] == '-') {
      Say("unknown option " + a + " (--help lists them)");
      return 2;
    } else {
      traces.push_back(a);
    }
  }
  if (traces.empty() || output.empty()) {
    plat::WriteText(plat::ConsoleStream::Error, kUsage);
    return 2;
  }
  pcap::TraceToPackets packets;
  std::string error;
  if (!pcap::ReadTrace(traces, packets, error)) {
    Say(error + "; nothing written");
    return 2;
  }
  packets.Sort();
  packets.Keep(from, to);
  if (!pcap::WriteCapture(packets, output, error)) {
    Say(error);
    return 2;
  }
  for (const std::string& p : packets.Problems()) Say(p);
  if (packets.ProblemCount() > packets.Problems().size())
    Say("... and " + std::to_string(packets.ProblemCount() - packets.Problems().size()) + " more");
  std::string summary = output + ": " + std::to_string(packets.Count()) + " packets";
  if (packets.Count())
    summary += ", " + pcap::WallText(packets.At(0).AtMicroseconds) + " to " +
               pcap::WallText(packets.At(packets.Count() - 1).AtMicroseconds);
  if (packets.Repeats()) summary += " (" + std::to_string(packets.Repeats()) + " of them folded repeats)";
  summary += " from " + std::to_string(traces.size()) + (traces.size() == 1 ? " file" : " files");
  if (packets.ProblemCount()) summary += "; " + std::to_string(packets.ProblemCount()) + " problems";
  plat::WriteText(plat::ConsoleStream::Output, "vesk-pcap: " + summary + "\n");
  return packets.ProblemCount() ? 1 : 0;
}
