// The demo's record of the wire: the text trace (--trace, one line per exchange in the format of
// portkit/ExchangeTrace.h, with the line's state, after a comment line that says what ran) and
// the hex dump for text2pcap (--pcap-hex, portkit/HexDump.h). Both take the recorder's lines.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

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

  // Opens the files: TextPath "-" (or a name of standard error's file) is standard error; an
  // empty path writes nothing. False, with Error naming the option and the file, for a file that
  // cannot be opened, for one file named for both, for the demo's standard output (its summary
  // goes there), for standard error as the hex dump, and for standard error as the trace when
  // StderrTaken (the live view draws on that terminal). Nothing is created or emptied then, and
  // no open ever waits (a FIFO that nothing reads is refused at once).
  bool Open(const std::string& TextPath, const std::string& HexPath, bool StderrTaken, std::string& Error);
  bool Active() const { return Text.Open || Hex.Open; }

  // The header comment, before the first exchange.
  void Head(const std::string& Header);
  // Takes each exchange's line; the recorder hands over one line at a time.
  sim::LineSink Sink();
  // Exchange lines taken (the line-state lines not counted); those that did not keep to the
  // format (never written to the hex dump) apart.
  std::size_t Exchanges() const { return Lines; }
  std::size_t Unreadable() const { return Unread; }

  // Closes the files. One line for each output that did not get all it was given (a full disk),
  // naming its file and why; empty when both were written whole.
  std::vector<std::string> Close();
  // After Close: whether the trace and the hex dump were written whole.
  bool TextWritten() const { return Text.Open && Text.Why.empty(); }
  bool HexWritten() const { return Hex.Open && Hex.Why.empty(); }

private:
  // One output: a stream of its own, or standard error.
  struct Output {
    bool Open = false;
    std::FILE* Stream = nullptr; // null with Open: standard error
    std::string Name;            // as given on the command line
    std::string Why;             // why a write failed: the first failure's reason; empty while none did
    void Write(const std::string& Bytes);
    void Close();
  };

  void Take(const std::string& Line);

  const std::chrono::system_clock::time_point Start;
  Output Text;
  Output Hex;
  std::size_t Lines = 0;
  std::size_t Unread = 0;
};

} // namespace demo
