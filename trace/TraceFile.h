// One file of the trace, written line by line, bounded in size, and never a cost to the host.
//
// Lines are appended (a restarted host adds to its earlier trace) and written as they come, so
// a host that dies leaves its last lines behind; each write lands whole or not at all, so the
// lines of concurrent channels never mix and a full disk tears none. Nothing here ever waits on
// the file: it is opened and written without blocking, and what could hold its writer up (a
// FIFO or pipe, a socket) or be harmed (a block device, a folder) is not written at all.
//
// Every file the trace begins opens with its own header line (FileHeader: its serial number,
// the wall clock at its start, the file before it, the settings in force) and then with what
// each of its writers (the drivers tracing to it) gives it (FileWriter::Opening: the driver's
// header and the state its later lines go on from), so that any one file can be read alone.
//
// A regular file that reaches its limit is closed (after each writer's Closing lines) and kept
// as the newest of the generations beside it (trace/Generations.h); a new file begins. The
// writes after a rotation compress the kept file with gzip a slice at a time, outside the
// file's lock, and the oldest generations are dropped so that all the trace's files together
// never take more than kBoundLimits times the limit. A file that cannot be rotated (held open
// elsewhere, a folder that takes no new name) goes on, saying so, and is tried again later. A
// device (the null device, a terminal) is written as it is and never rotated. A file removed or
// replaced while written is noticed and the trace goes on in a new one, saying so.
//
// A file that cannot be opened or written loses the lines meanwhile: it is tried again after
// RetryInterval and, once it takes lines again, says how many were lost and why before its
// writers' Opening lines start it afresh. Nothing here raises.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AppendFile.h"
#include "trace/Compression.h"
#include "trace/Generations.h"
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
  // Comment lines (ended) after the header line (the hex dump's hint for text2pcap). Files of
  // one path with different ones would mix two formats: the second is refused (Shared).
  std::string Preamble;

  static FileOptions Of(const Settings& S);
};

// How the file that a trace's path names is written: rotated at its limit (a regular file),
// written as it is (a character device: the null device, a terminal), or not at all.
enum class Treatment { Rotated, Unrotated, Refused };
Treatment TreatmentOf(plat::FileKind Kind);

class TraceFile {
public:
  TraceFile(std::string Path, FileOptions Options);
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  // The one file of that path in the process, shared by every driver that traces to it (under
  // any name of it: a link, another spelling); the options are the first caller's. A file of
  // another format on the same file (the hex dump on the trace's own) is refused: the file
  // returned writes nothing, and the file it would have mixed into says so in a note.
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
  // False for a file refused by Shared, which writes nothing.
  bool Writes() const { return !Refused; }

  // How long a failed file stays closed before it is tried again, and a file that could not be
  // rotated goes on before its rotation is (10 s; tests set 0). The path is checked for the
  // file written as often, and at least once a second.
  static std::chrono::milliseconds SetRetryInterval(std::chrono::milliseconds Interval);
  // How much of a kept file a write compresses at most, after its own lines.
  static constexpr std::size_t kSliceBytes = 4 * 1024;

private:
  using Clock = std::chrono::steady_clock;
  TraceFile(std::string Path, FileOptions Options, bool Refused);
  void Append(const Maker& Make, bool MadeIsOpening);
  bool Open(Clock::time_point Now);
  void TakeStock();
  void ReadHeader();
  void Fail(const std::string& Why, Clock::time_point Now);
  void Rotate(Clock::time_point Now);
  void Reopen();
  void AddNote(const std::string& Note);
  void Compress();
  std::string Header(); // the header (and preamble) of the new file
  std::string Openings();
  uint64_t Bound() const { return Options.LimitBytes * kBoundLimits; }

  const std::string Name;
  FileOptions Options;
  const bool Refused;

  std::mutex Mutex; // everything below up to the compression's own
  std::vector<FileWriter*> Writers;
  plat::AppendFile File;
  Treatment How = Treatment::Rotated;
  uint64_t Serial = 0; // of the file open now, or of the last one; 0: none known
  std::string BegunIso;
  std::string NewIso;   // the start of the file whose header is waiting to be written
  bool Stocked = false; // the generations and the serial looked up
  bool NewFile = false; // the open file is empty: its header comes first
  bool NeedOpenings = false;
  bool TornTail = false; // a device holds part of a line that failed
  std::string Pending;   // comment lines (ended) for the next write
  uint64_t Lost = 0;
  std::string LostWhy;
  bool Failed = false;
  Clock::time_point FailedAt;
  Clock::time_point CheckedAt;
  bool Stuck = false; // a rotation failed; tried again from RotateAfter
  Clock::time_point RotateAfter;
  Generations Kept;

  std::atomic<bool> CompressWaiting{false};
  std::mutex JobMutex; // the compression under way, taken only by try_lock
  Compression Job;
  Clock::time_point CompressAfter; // under JobMutex: a failed compression is not tried before
};

// The header line of a file (without a line end):
//   "# vesk trace file " S "; begun " ISO " (local " ZONE "); " ("after file " P " begun " ISO | "the first file")
//   "; limit " L " MiB, " G " generations" {"; " NOTE}
std::string FileHeader(uint64_t Serial, const std::string& BegunIso, const std::string& LocalZone,
                       uint64_t PreviousSerial, const std::string& PreviousIso, const FileOptions& Options);
// How a file's header line begins, for its readers too.
inline constexpr std::string_view kFileHeaderStart = "# vesk trace file ";

// The note a file holds after lines that could not be written: "# N lines lost: WHY" and its line
// end; and whether a line is one, with its count.
std::string LossNote(uint64_t Lines, const std::string& Why);
bool ReadLossNote(std::string_view Line, uint64_t& Lines);

} // namespace trace
