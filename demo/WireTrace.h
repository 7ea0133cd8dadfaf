// The demo's record of the wire: the text trace (--trace, one line per exchange in the format of
// portkit/ExchangeTrace.h, with the line's state, after a comment line that says what ran) and
// the hex dump for text2pcap (--pcap-hex, portkit/HexDump.h). Both take the recorder's lines.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "sim/Recorder.h"

namespace demo {

// "# vesk-demo trace 2025-01-30T14:02:11Z; driver v2.50#... (libVESK.so); options --channels 4
// ... --seed 1; times in seconds since the start", without a line end. The options repeat the
// run, its seed included.
std::string TraceHeader(std::chrono::system_clock::time_point Start, const std::string& Protocol,
                        const std::string& Library, const std::string& Options);

class WireTrace {
public:
  // Start: when the trace's clock reads 0.
  explicit WireTrace(std::chrono::system_clock::time_point Start);
  ~WireTrace();
  WireTrace(const WireTrace&) = delete;
  WireTrace& operator=(const WireTrace&) = delete;

  // Opens the files: TextPath "-" is standard error; an empty path writes nothing. False, with
  // Error naming the file, when one cannot be written.
  bool Open(const std::string& TextPath, const std::string& HexPath, std::string& Error);
  bool Active() const { return Text != nullptr || ToStderr || Hex != nullptr; }

  // The header comment, before the first exchange.
  void Head(const std::string& Header);
  // Takes each exchange's line; the recorder hands over one line at a time.
  sim::LineSink Sink();
  // Exchange lines taken (the line-state lines not counted); those that did not keep to the
  // format (never written to the hex dump) apart.
  std::size_t Exchanges() const { return Lines; }
  std::size_t Unreadable() const { return Unread; }

private:
  void Take(const std::string& Line);
  void WriteText(const std::string& Line);

  const std::chrono::system_clock::time_point Start;
  std::FILE* Text = nullptr;
  bool ToStderr = false;
  std::FILE* Hex = nullptr;
  std::size_t Lines = 0;
  std::size_t Unread = 0;
};

} // namespace demo
