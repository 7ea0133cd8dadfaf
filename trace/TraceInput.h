// A trace read back, for every tool that reads one (vesk-replay, vesk-pcap, vesk-watch): the
// files of one trace opened, put in order and read line by line.
//
//   trace::TraceInput in;
//   std::string error;
//   if (!in.Open({"vesk.log", "vesk.log.2.gz", "vesk.log.1"}, error)) { /* say error, exit 2 */ }
//   for (const trace::Gap& g : in.Gaps()) { /* files g.First..g.Last are missing */ }
//   for (trace::InputLine line; in.Next(line);) {
//     // line.Text, and for a report in.Files()[line.File].Path and line.Number
//   }
//   if (!in.Error().empty()) { /* a file could not be read to its end */ }
//
// Files: a trace is its current file and the generations kept beside it, each plain or gzip'd
// (told by the gzip magic bytes, not by the name). The files may be given in any order: those
// with a file header come in the order of its serial; files without one (a trace of the format
// before file headers, the demo's) come first, in the order given. A serial missing between two
// files given is a gap (Gaps()); files before the first one given are not (a file replays alone).
//
// Lines: every line of each file in turn, file headers and comments included, without the line
// end (LF, and a CR before it). A last line without its LF is being written (or was torn): it is
// left out of a file that other files follow; in the last file it is held back, and Next() at the
// end of what the files hold returns false but may be called again later, once the file has grown
// (a follower's way: the last file is read on from where it was). A line longer than kMaxLine
// bytes is given cut at kMaxLine, marked TooLong.
//
// Wall clock: the time T of a driver's later lines is at the wall clock of its latest driver
// header (the demo's header for the demo's trace) plus T. TraceInput notes each header as it
// hands out its line, so WallClockMs() is right for the line just read; LocalOffsetMinutes() is
// the local zone of the file that line is in (its file header's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trace {

// How the header of the demo's own trace (its recorder's) begins: "# vesk-demo trace " ISO "; ...".
inline constexpr std::string_view kRecorderHeader = "# vesk-demo trace ";

// What a file's header line says (trace/TraceFile.h writes it).
struct FileFacts {
  uint64_t Serial = 0;
  std::string BegunIso;
  int LocalOffsetMinutes = 0;  // east of UTC
  uint64_t PreviousSerial = 0; // 0: the first file of its trace
  std::string PreviousIso;
  uint64_t LimitMiB = 0;
  uint64_t Generations = 0;
  std::vector<std::string> Notes; // the settings not in force, and why
};
// False for a line that is no file header.
bool ReadFileHeader(std::string_view Line, FileFacts& Out);

// An ISO time as the trace writes it ("2026-12-19T11:32:10.123Z", the milliseconds optional) as
// milliseconds since 1970-01-01 UTC; false for anything else.
bool ReadIsoTime(std::string_view Text, int64_t& UtcMs);
// A wall clock shown at an offset from UTC: "2026-12-19 14:32:10.123".
std::string WallClockText(int64_t UtcMs, int OffsetMinutes);

// A text of a trace as a report shows it: at most MaxChars characters of it (then "..." and its
// length in bytes), with control bytes (C0, DEL, C1) and bytes of no whole UTF-8 character as
// \xNN, so that nothing of it acts on a terminal. Quoted puts it in double quotes and escapes
// those and backslashes too; Escaped leaves the rest as it stands.
std::string Quoted(std::string_view Text, std::size_t MaxChars = 100);
std::string Escaped(std::string_view Text, std::size_t MaxChars = 300);

struct InputFile {
  std::string Path;
  bool Compressed = false;
  std::optional<FileFacts> Header; // none: a file without a file header
};

// Files missing between two files given: serials First to Last, before Files()[Before].
struct Gap {
  uint64_t First = 0;
  uint64_t Last = 0;
  std::size_t Before = 0;
};

struct InputLine {
  std::string Text;
  std::size_t File = 0; // in Files()
  uint64_t Number = 0;  // the line's number in its file, from 1
  bool TooLong = false; // cut at kMaxLine
  // The wall clock of the line's time (UTC milliseconds; none for a line without a time, or
  // before any header with one), and the local zone of its file (minutes east of UTC).
  std::optional<int64_t> WallClockMs;
  int OffsetMinutes = 0;
};

class TraceInput {
public:
  static constexpr std::size_t kMaxLine = 1 << 20;

  TraceInput();
  ~TraceInput();
  TraceInput(const TraceInput&) = delete;
  TraceInput& operator=(const TraceInput&) = delete;

  // Opens the files; false, with Error naming the file and why, for one that cannot be read or
  // two that claim one serial. Called once.
  bool Open(const std::vector<std::string>& Paths, std::string& Error);

  // The files, in the order their lines come.
  const std::vector<InputFile>& Files() const { return Opened; }
  const std::vector<Gap>& Gaps() const { return Missing; }

  // The next line; false at the end of what the files hold now, or when a file cannot be read on
  // (Error() says why).
  bool Next(InputLine& Out);
  const std::string& Error() const { return Failure; }

  // The wall clock (UTC milliseconds) of a trace time on the latest driver's header read; none
  // before any header with a time.
  std::optional<int64_t> WallClockMs(int64_t TraceMs) const;
  // The local zone of the file of the line just read; none for a file without a file header.
  std::optional<int> LocalOffsetMinutes() const;

private:
  struct Source;
  bool Fill(Source& S);
  void Note(InputLine& Line);

  std::vector<InputFile> Opened;
  std::vector<std::unique_ptr<Source>> Sources; // as Opened
  std::vector<Gap> Missing;
  std::size_t Current = 0;
  std::size_t LastFile = 0; // of the line just read
  std::string Failure;
  std::optional<int64_t> ZeroUtcMs; // the wall clock of time 0 of the latest header
};

} // namespace trace
