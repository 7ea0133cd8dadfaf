// One file of the trace, written line by line, bounded in size, and never a cost to the host.
//
// Lines are appended (a restarted host adds to its earlier trace) and flushed as they come, so a
// host that dies leaves its last lines behind; each write lands whole, so the lines of concurrent
// channels never mix. Every file the trace begins opens with its own header line (FileHeader:
// its serial number, the wall clock at its start, the file before it, the settings in force)
// and then with what each of its writers (the drivers tracing to it) gives it (FileWriter::
// Opening: the driver's header and the state its later lines go on from), so that any one file
// can be read alone. A file that reaches its limit is closed (after each writer's Closing lines),
// kept as a generation beside it and a new file begins. A file that cannot be opened or written
// loses the lines meanwhile: it is tried again after RetryInterval and, once it takes lines
// again, says how many were lost before its writers' Opening lines start it afresh. Nothing here
// raises.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "trace/TraceSettings.h"

namespace trace {

// A writer of a trace file: what it gives each file it writes to. Both are called under the
// file's lock, with no other writer's text between them and the file's own lines.
class FileWriter {
public:
  // The lines (ended) that end a file about to be closed by a rotation: what the writer holds
  // back (repeats it has not written yet).
  virtual std::string Closing() = 0;
  // The lines (ended) that a file begins with after its header, and that follow a gap of lost
  // lines: the writer's header and the state its later lines go on from. Whatever the writer
  // keeps of the file's earlier lines (to fold repeats against) is to be forgotten then.
  virtual std::string Opening() = 0;

protected:
  ~FileWriter() = default;
};

// What a file's header says besides its own facts, and its comment lines after the header.
struct FileOptions {
  uint64_t LimitBytes = kDefaultLimitMiB * 1024 * 1024;
  uint32_t Generations = kDefaultGenerations;
  // What the settings gave that is not in force, and why ("TraceLimit=abc not used: ..."); one
  // note each, in the header after the limit and generations.
  std::vector<std::string> Notes;
  // Comment lines (ended) after the header line (the hex dump's hint for text2pcap).
  std::string Preamble;

  static FileOptions Of(const Settings& S);
};

class TraceFile {
public:
  TraceFile(std::string Path, FileOptions Options);
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  // The one file of that path in the process, shared by every driver that traces to it; the
  // options are the first caller's.
  static std::shared_ptr<TraceFile> Shared(const std::string& Path, const FileOptions& Options);

  // A writer joins: its Opening lines are written now (after the file's header when the file is
  // new), and again at every file begun while it stays. It leaves before it goes away.
  void Join(FileWriter& Writer) noexcept;
  void Leave(FileWriter& Writer) noexcept;

  // Writes Text (one or more whole lines, ended) at once.
  void Write(const std::string& Text) noexcept;
  // Makes the text under the file's lock, after any rotation that is due, and writes it: for a
  // writer whose text depends on what the file holds (repeats folded against its earlier lines).
  using Maker = std::function<std::string()>;
  void WriteMade(const Maker& Make) noexcept;

  const std::string& Path() const { return Name; }

  // How long a failed file stays closed before it is tried again (10 s; tests set 0).
  static std::chrono::milliseconds SetRetryInterval(std::chrono::milliseconds Interval);

private:
  void Append(const Maker& Make);
  bool Open(std::string& Why);
  void Fail(const char* What);
  void Rotate();
  std::string Begin(); // the header and the writers' opening lines of a new file
  std::string Openings();

  const std::string Name;
  const FileOptions Options;
  std::mutex Mutex;
  std::vector<FileWriter*> Writers;
  std::FILE* File = nullptr;
  uint64_t Size = 0;
  uint64_t Serial = 0; // of the file open now; 0: not known yet
  std::string BegunIso;
  uint64_t Lost = 0;
  std::string LostWhy;
  bool Failed = false;
  std::chrono::steady_clock::time_point FailedAt;
};

// The header line of a file (without a line end):
//   "# vesk trace file " S "; begun " ISO " (local " ZONE "); " ("after file " P " begun " ISO | "the first file")
//   "; limit " L " MiB, " G " generations" {"; " NOTE}
std::string FileHeader(uint64_t Serial, const std::string& BegunIso, const std::string& LocalZone,
                       uint64_t PreviousSerial, const std::string& PreviousIso, const FileOptions& Options);

} // namespace trace
