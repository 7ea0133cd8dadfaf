#include "demo/WireTrace.h"

#include "demo/HexDump.h"
#include "platform/Console.h"

namespace demo {

std::string TraceHeader(std::chrono::system_clock::time_point Start, const std::string& Protocol,
                        const std::string& Library, const std::string& Options) {
  std::string date = IsoTime(Start);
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
    std::fprintf(Hex,
                 "%s\n# text2pcap -D -t ISO -l 147 THIS-FILE OUT.pcapng; each packet: channel, 3E sent or 3C read, "
                 "result (FF raised), 01 when a reply was handed over, then the bytes\n",
                 Header.c_str());
    std::fflush(Hex);
  }
}

void WireTrace::Take(const std::string& Line) {
  ++Lines;
  WriteText(Line);
  if (!Hex) return;
  TracedExchange e;
  if (!ReadTraceLine(Line, e)) {
    ++Unread;
    std::fprintf(Hex, "# not read: %s\n", Line.c_str());
    return;
  }
  const std::string packet = HexPacket(e, Start + std::chrono::milliseconds(e.AtMs));
  std::fputs(packet.c_str(), Hex);
}

sim::LineSink WireTrace::Sink() {
  return [this](const std::string& Line) { Take(Line); };
}

} // namespace demo
