#include "demo/WireTrace.h"

#include "platform/Console.h"
#include "portkit/HexDump.h"

namespace demo {

std::string TraceHeader(std::chrono::system_clock::time_point Start, const std::string& Protocol,
                        const std::string& Library, const std::string& Options) {
  std::string date = portkit::IsoTime(Start);
  date.erase(date.find('.'), 4); // whole seconds
  return "# vesk-demo trace " + date + "; driver " + Protocol + " (" + Library + "); options " + Options +
         "; times in seconds since the start";
}

WireTrace::WireTrace(std::chrono::system_clock::time_point S) : Start(S) {}

WireTrace::~WireTrace() {
  if (Text) std::fclose(Text);
  if (Hex) std::fclose(Hex);
}

bool WireTrace::Open(const std::string& TextPath, const std::string& HexPath, std::string& Error) {
  if (TextPath == "-") {
    ToStderr = true;
  } else if (!TextPath.empty() && !(Text = std::fopen(TextPath.c_str(), "w"))) {
    Error = "cannot write the trace to " + TextPath;
    return false;
  }
  if (!HexPath.empty() && !(Hex = std::fopen(HexPath.c_str(), "w"))) {
    Error = "cannot write the hex dump to " + HexPath;
    return false;
  }
  return true;
}

void WireTrace::WriteText(const std::string& Line) {
  if (ToStderr) plat::WriteText(plat::ConsoleStream::Error, Line + "\n");
  if (Text) {
    std::fputs(Line.c_str(), Text);
    std::fputc('\n', Text);
    std::fflush(Text);
  }
}

void WireTrace::Head(const std::string& Header) {
  WriteText(Header);
  if (Hex) {
    std::fputs(portkit::HexDumpHead(Header).c_str(), Hex);
    std::fflush(Hex);
  }
}

void WireTrace::Take(const std::string& Line) {
  WriteText(Line);
  // The line's state around the exchanges is for the text trace only.
  portkit::LineState state;
  if (portkit::ReadLineState(Line, state)) return;
  ++Lines;
  if (!Hex) return;
  portkit::TracedExchange e;
  if (!portkit::ReadTraceLine(Line, e)) {
    ++Unread;
    std::fprintf(Hex, "# not read: %s\n", Line.c_str());
    return;
  }
  const std::string packet = portkit::HexPacket(e, Start + std::chrono::milliseconds(e.AtMs));
  std::fputs(packet.c_str(), Hex);
}

sim::LineSink WireTrace::Sink() {
  return [this](const std::string& Line) { Take(Line); };
}

} // namespace demo
