/*
 * Records the exchanges on the wire in up to two outputs, a text trace and a hex dump. Open
 * settles where each goes, Head writes the opening comment, and the callback from Sink hands each
 * line to Take, which writes it to the text as it is and converts it for the dump. An Output keeps
 * the reason of its first failure, and Close turns those reasons into messages, so a failed write
 * does not interrupt the caller. The calls belong in that order: Open, Head, the lines, Close.
 */
#include "demo/WireTrace.h"

#include <cerrno>
#include <cstring>

#include "platform/Console.h"
#include "platform/OutputFile.h"
#include "portkit/HexDump.h"

namespace demo {
namespace {

std::string LastReason() {
  // Callers set errno to 0 before their calls, so a value found here is not left over from
  // something earlier.
  const int error = errno;
  return error != 0 ? std::strerror(error) : "it took less than it was given";
}

} // namespace

std::string TraceHeader(std::chrono::system_clock::time_point Start, const std::string& Protocol,
                        const std::string& Library, const std::string& Options) {
  std::string date = portkit::IsoTime(Start);
  // Drops the point and three digits: "14:02:11.123Z" becomes "14:02:11Z". The text must hold a
  // point, since erase throws when find gives npos.
  date.erase(date.find('.'), 4); // whole seconds
  return "# vesk-demo trace " + date + "; driver " + Protocol + " (" + Library + "); options " + Options +
         "; times in seconds since the start";
}

WireTrace::WireTrace(std::chrono::system_clock::time_point S) : Start(S) {}

// The messages of Close are lost here; a caller who wants them calls it first.
WireTrace::~WireTrace() { Close(); }

bool WireTrace::Open(const std::string& TextPath, const std::string& HexPath, bool StderrTaken, std::string& Error) {
  const plat::FileIdentity out = plat::IdentityOf(plat::ConsoleStream::Output);
  const plat::FileIdentity err = plat::IdentityOf(plat::ConsoleStream::Error);
  plat::OutputFile textFile, hexFile;
  plat::FileIdentity textIs;
  bool textToStderr = TextPath == "-";
  const std::string textOption = "--trace " + TextPath;
  const std::string hexOption = "--pcap-hex " + HexPath;
  if (textToStderr) {
    textIs = err;
  } else if (!TextPath.empty()) {
    std::string why;
    if (!textFile.Open(TextPath, why)) {
      Error = "cannot write the trace to " + TextPath + ": " + why;
      return false;
    }
    textIs = textFile.Identity();
    // Another name of standard error: written there, as "-" is, never opened a second time.
    textToStderr = textIs.SameAs(err);
    if (!textToStderr && textIs.SameAs(out)) {
      Error = textOption + " is the demo's standard output, where its summary goes: give another file";
      return false;
    }
  }
  // Tested after both ways to standard error are known, so "-" and a path that names the same file
  // are refused alike.
  if (textToStderr && StderrTaken) {
    Error = textOption + " writes into the live view: give a file, 2>FILE or --plain";
    return false;
  }
  if (!HexPath.empty()) {
    std::string why;
    if (!hexFile.Open(HexPath, why)) {
      Error = "cannot write the hex dump to " + HexPath + ": " + why;
      return false;
    }
    const plat::FileIdentity hexIs = hexFile.Identity();
    // Comes before the check of the standard streams, so with the trace on standard error a hex
    // path that leads there too is reported as one file named twice.
    if (hexIs.SameAs(textIs)) {
      Error = textOption + " and " + hexOption + " name one file: give each a file of its own";
      return false;
    }
    if (hexIs.SameAs(out) || hexIs.SameAs(err)) {
      Error = hexOption + " is the demo's " + (hexIs.SameAs(out) ? "standard output" : "standard error") +
              ": give a file of its own";
      return false;
    }
  }
  // Every check passed: now the files are emptied and taken.
  std::string why;
  std::FILE* text = nullptr;
  // Start runs only for a file of the trace's own; otherwise text stays null.
  if (!TextPath.empty() && !textToStderr && (text = textFile.Start(why)) == nullptr) {
    Error = "cannot write the trace to " + TextPath + ": " + why;
    return false;
  }
  std::FILE* hex = nullptr;
  if (!HexPath.empty() && (hex = hexFile.Start(why)) == nullptr) {
    // Text does not hold this stream yet, so no later Close would release it.
    if (text != nullptr) std::fclose(text);
    Error = "cannot write the hex dump to " + HexPath + ": " + why;
    return false;
  }
  // Set only once both outputs are ready: an Open that fails leaves the members as they were.
  Text = {!TextPath.empty(), text, TextPath, ""};
  Hex = {!HexPath.empty(), hex, HexPath, ""};
  return true;
}

void WireTrace::Output::Write(const std::string& Bytes) {
  if (!Open || !Why.empty()) return; // a failed output takes nothing more
  errno = 0;
  // Flushing after each write ties a disk error to the text that met it, and keeps what was
  // written so far in the file if the process dies.
  if (Stream == nullptr) {
    if (!plat::WriteText(plat::ConsoleStream::Error, Bytes)) Why = LastReason();
  } else if (std::fputs(Bytes.c_str(), Stream) < 0 || std::fflush(Stream) != 0) {
    Why = LastReason();
  }
}

void WireTrace::Output::Close() {
  // Standard error is not closed here, and a second Close, such as the destructor's, finds nothing
  // to do.
  if (Stream == nullptr) return;
  errno = 0;
  const bool flushed = std::fflush(Stream) == 0 && std::ferror(Stream) == 0;
  // fclose runs whether or not the flush succeeded, so the stream is released either way.
  if (std::fclose(Stream) != 0 || !flushed) {
    if (Why.empty()) Why = LastReason();
  }
  Stream = nullptr;
}

void WireTrace::Head(const std::string& Header) {
  Text.Write(Header + "\n");
  Hex.Write(portkit::HexDumpHead(Header));
}

void WireTrace::Take(const std::string& Line) {
  Text.Write(Line + "\n");
  // The line's state around the exchanges is for the text trace only.
  portkit::LineState state;
  if (portkit::ReadLineState(Line, state)) return;
  ++Lines;
  // Without a hex dump the line is not parsed, so Unread counts only while one is open.
  if (!Hex.Open) return;
  portkit::TracedExchange e;
  if (!portkit::ReadTraceLine(Line, e)) {
    ++Unread;
    Hex.Write("# not read: " + Line + "\n");
    return;
  }
  // AtMs counts from Start: 1500 with a start at 14:02:11 stamps the packet 14:02:12.5.
  Hex.Write(portkit::HexPacket(e, Start + std::chrono::milliseconds(e.AtMs)));
}

sim::LineSink WireTrace::Sink() {
  // The callback holds this object's address, so the WireTrace must outlive its use.
  return [this](const std::string& Line) { Take(Line); };
}

std::vector<std::string> WireTrace::Close() {
  Text.Close();
  Hex.Close();
  std::vector<std::string> lost;
  auto name = [](const Output& O) { return O.Name == "-" ? std::string("standard error") : O.Name; };
  // Open and Why stay set after closing, which is what TextWritten and HexWritten read.
  if (Text.Open && !Text.Why.empty())
    lost.push_back("the trace was not written whole to " + name(Text) + ": " + Text.Why);
  if (Hex.Open && !Hex.Why.empty())
    lost.push_back("the hex dump was not written whole to " + name(Hex) + ": " + Hex.Why);
  return lost;
}

} // namespace demo
