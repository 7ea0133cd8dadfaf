/*
 * Reads the files of a trace, plain or compressed, and hands out their lines one after another as
 * if they were one file. Open checks every path, reads ahead for each file's header, puts the
 * files in serial order and records the gaps; Next then goes on from the same buffers, which both
 * refill through Fill. Each line handed out passes through Note, which carries the newest driver
 * header's time zero from line to line and across files. A read error stays in Failure and ends
 * the reading. The functions before these parse headers and times and make text fit to show.
 */
#include "trace/TraceInput.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "portkit/HexDump.h"
#include "portkit/TraceReader.h"
#include "trace/TraceFile.h"
#include "trace/TraceLines.h"
#include "trace/TraceStream.h"

namespace trace {
namespace {

constexpr unsigned kChunk = 64 * 1024;

// Exactly N decimal digits.
bool Digits(portkit::LineReader& R, std::size_t N, long long& Out) {
  const std::string_view rest = R.Remaining();
  if (rest.size() < N) return false;
  for (std::size_t i = 0; i < N; ++i)
    if (rest[i] < '0' || rest[i] > '9') return false;
  // The length is compared again because the digits have to be used up exactly: Number must have
  // taken all N and nothing beyond them.
  return R.Number(Out, N) && R.Remaining().size() == rest.size() - N;
}

// "+03:00": minutes east of UTC.
bool ReadZone(std::string_view Text, int& Minutes) {
  portkit::LineReader r(Text);
  const bool west = r.Take("-");
  if (!west && !r.Take("+")) return false;
  long long h, m;
  if (!Digits(r, 2, h) || h > 23 || !r.Take(":") || !Digits(r, 2, m) || m > 59 || !r.AtEnd()) return false;
  // The sign covers hours and minutes together: "-03:30" gives -(3 * 60 + 30) = -210.
  Minutes = static_cast<int>((west ? -1 : 1) * (h * 60 + m));
  return true;
}

// The wall clock at time 0 of a driver's header, or of the demo's (its ISO up to the first ';').
bool HeaderZero(std::string_view Line, int64_t& UtcMs) {
  if (Line.substr(0, kRecorderHeader.size()) == kRecorderHeader) {
    const std::string_view rest = Line.substr(kRecorderHeader.size());
    // Without a ';' find gives npos, and substr then takes the whole rest as the time.
    return ReadIsoTime(rest.substr(0, rest.find(';')), UtcMs);
  }
  DriverHeader h;
  return ReadDriverHeader(Line, h) && ReadIsoTime(h.Iso, UtcMs);
}

std::string ErrorText(const std::string& Path, const std::string& Why) { return Path + ": " + Why; }

} // namespace

bool ReadIsoTime(std::string_view Text, int64_t& UtcMs) {
  std::chrono::system_clock::time_point at;
  if (!portkit::ReadIsoTime(Text, at)) return false;
  UtcMs = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  return true;
}

std::string WallClockText(int64_t UtcMs, int OffsetMinutes) {
  using namespace std::chrono;
  // The offset is added to the time itself, which is then formatted as if it were UTC: for +03:00,
  // 180 * 60000 = 10800000 ms are added.
  const milliseconds local{UtcMs + int64_t{OffsetMinutes} * 60000};
  std::string s = portkit::IsoTime(system_clock::time_point{duration_cast<system_clock::duration>(local)});
  s[s.find('T')] = ' ';
  s.pop_back(); // the Z: the time is the zone's
  return s;
}

bool ReadFileHeader(std::string_view Line, FileFacts& Out) {
  portkit::LineReader r(Line);
  // Filled apart from Out, so a line that fails halfway leaves the caller's facts untouched.
  FileFacts f;
  long long n;
  if (!r.Take(kFileHeaderStart) || !r.Number(n) || n < 1) return false;
  f.Serial = static_cast<uint64_t>(n);
  if (!r.Take("; begun ")) return false;
  f.BegunIso = std::string(r.Until(" (local "));
  if (!r.Take(" (local ") || !ReadZone(r.Until(")"), f.LocalOffsetMinutes) || !r.Take("); ")) return false;
  if (!r.Take("the first file")) {
    if (!r.Take("after file ") || !r.Number(n) || n < 1 || !r.Take(" begun")) return false;
    f.PreviousSerial = static_cast<uint64_t>(n);
    // The space is optional, and the time after it may be empty: FileHeader writes "begun ; limit"
    // when it knows no start for the file before.
    r.Take(" ");
    f.PreviousIso = std::string(r.Until(";"));
  }
  long long limit, generations;
  if (!r.Take("; limit ") || !r.Number(limit) || !r.Take(" MiB, ") || !r.Number(generations) || !r.Take(" generations"))
    return false;
  f.LimitMiB = static_cast<uint64_t>(limit);
  f.Generations = static_cast<uint64_t>(generations);
  while (r.Take("; ")) f.Notes.emplace_back(r.Until("; "));
  if (!r.AtEnd()) return false;
  Out = std::move(f);
  return true;
}

namespace {

// Text escaped: in double quotes (and with quotes escaped) when Quotes, else as it stands.
std::string Shown(std::string_view Text, std::size_t MaxChars, bool Quotes) {
  // Unsigned, since a plain char may be negative and would fail the comparisons with 0x80 and
  // above.
  auto byte = [&](std::size_t I) { return static_cast<unsigned char>(Text[I]); };
  auto hex = [](std::string& Out, unsigned char B) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(B));
    Out += buf;
  };
  // The length of a whole UTF-8 sequence at I (overlong forms and surrogates refused), else 0.
  auto sequence = [&](std::size_t I) -> std::size_t {
    const unsigned char b = byte(I);
    // C0 and C1 could only begin overlong forms, and F5 upwards lies beyond the last code point,
    // so none of them starts a sequence.
    std::size_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (n == 0 || I + n > Text.size()) return 0;
    const unsigned char c = byte(I + 1);
    // Only the second byte has bounds that depend on the first. ED A0 80, a surrogate, fails as A0
    // is above 9F, and its bytes are then shown singly as \xED\xA0\x80.
    const unsigned char low = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
    if (c < low || c > high) return 0;
    for (std::size_t k = 2; k < n; ++k)
      if ((byte(I + k) & 0xC0) != 0x80) return 0;
    return n;
  };
  std::string out = Quotes ? "\"" : "";
  const std::string_view mark = Quotes ? "\"" : "";
  // MaxChars limits characters of the input, not of the output: a whole UTF-8 sequence or an
  // escaped byte such as \x07 counts as one.
  std::size_t chars = 0, i = 0;
  for (; i < Text.size() && chars < MaxChars; ++chars) {
    const unsigned char b = byte(i);
    if (Quotes && (b == '\\' || b == '"')) {
      out += '\\';
      out += static_cast<char>(b);
      ++i;
    } else if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
      ++i;
    } else if (const std::size_t n = b >= 0x80 ? sequence(i) : 0; n != 0 && !(b == 0xC2 && byte(i + 1) < 0xA0)) {
      out.append(Text.substr(i, n));
      i += n;
    } else {
      // A control byte (C0, DEL, or a C1 control's two bytes), or a byte of no whole character.
      const std::size_t bad = b == 0xC2 && i + 1 < Text.size() && byte(i + 1) >= 0x80 && byte(i + 1) < 0xA0 ? 2 : 1;
      for (std::size_t k = 0; k < bad; ++k) hex(out, byte(i + k));
      i += bad;
    }
  }
  // The count is of all of Text, not of what was cut: "abcdef" quoted with a limit of 3 gives
  // "abc..." (6 bytes).
  if (i < Text.size()) return out + "..." + std::string(mark) + " (" + std::to_string(Text.size()) + " bytes)";
  return out + std::string(mark);
}

} // namespace

std::string Quoted(std::string_view Text, std::size_t MaxChars) { return Shown(Text, MaxChars, true); }
std::string Escaped(std::string_view Text, std::size_t MaxChars) { return Shown(Text, MaxChars, false); }

// A file being read, and what of it is not handed out yet.
struct TraceInput::Source {
  TraceStream In;
  std::string Path;
  std::string Buffer; // read, not yet handed out from Pos
  // Pos <= Scanned <= Buffer.size() holds between calls; Fill relies on it when it shifts both
  // back.
  std::size_t Pos = 0;
  std::size_t Scanned = 0; // Buffer from Pos to here has no LF
  bool Skipping = false;   // the rest of a line too long
  uint64_t Lines = 0;
};

// Defined here because destroying the sources needs the whole of Source, which the header only
// declares.
TraceInput::TraceInput() = default;
TraceInput::~TraceInput() = default;

// Reads what the file holds beyond what was read; false when it holds nothing more now.
bool TraceInput::Fill(Source& S) {
  // What was handed out is dropped once per read rather than once per line, which would move the
  // rest of the buffer each time.
  if (S.Pos > 0) {
    S.Buffer.erase(0, S.Pos);
    S.Scanned -= S.Pos;
    S.Pos = 0;
  }
  const std::size_t had = S.Buffer.size();
  S.Buffer.resize(had + kChunk);
  const long n = S.In.Read(S.Buffer.data() + had, kChunk);
  if (n < 0) Failure = ErrorText(S.Path, S.In.Why());
  S.Buffer.resize(had + (n > 0 ? static_cast<std::size_t>(n) : 0));
  return n > 0;
}

bool TraceInput::Open(const std::vector<std::string>& Paths, std::string& Error) {
  struct Opening {
    InputFile File;
    std::unique_ptr<Source> From;
  };
  // Kept apart until every file has passed, so an error leaves Opened and Sources as they were.
  std::vector<Opening> files;
  for (const std::string& path : Paths) {
    std::error_code e;
    if (std::filesystem::is_directory(path, e)) {
      Error = ErrorText(path, "a folder, not a trace file");
      return false;
    }
    Opening o;
    o.File.Path = path;
    o.From = std::make_unique<Source>();
    o.From->Path = path;
    Source& s = *o.From;
    std::string why;
    if (!s.In.Open(path, why)) {
      Error = ErrorText(path, why);
      return false;
    }
    o.File.Compressed = s.In.Compressed();
    // The first line, for the file's header; it stays to be handed out.
    while (s.Buffer.find('\n') == std::string::npos && s.Buffer.size() < kMaxLine && Fill(s)) {
    }
    if (!Failure.empty()) {
      Error = Failure;
      return false;
    }
    const std::size_t lf = s.Buffer.find('\n');
    FileFacts facts;
    if (lf != std::string::npos) {
      std::string_view first(s.Buffer.data(), lf);
      if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
      if (ReadFileHeader(first, facts)) o.File.Header = facts;
    }
    files.push_back(std::move(o));
  }
  // Files without a header first, as given (the earlier format precedes file headers); then by serial.
  std::stable_sort(files.begin(), files.end(), [](const Opening& A, const Opening& B) {
    if (A.File.Header.has_value() != B.File.Header.has_value()) return !A.File.Header.has_value();
    // Two files without headers compare equal, and the stable sort leaves them in the order given.
    return A.File.Header && A.File.Header->Serial < B.File.Header->Serial;
  });
  // Neighbours are enough to compare, as equal serials stand side by side after the sort.
  for (std::size_t i = 1; i < files.size(); ++i) {
    const auto& before = files[i - 1].File.Header;
    const auto& here = files[i].File.Header;
    if (!before || !here) continue;
    if (before->Serial == here->Serial) {
      Error = files[i - 1].File.Path + " and " + files[i].File.Path + " are both file " + std::to_string(here->Serial) +
              " of a trace";
      return false;
    }
    // Serials 3 and then 7 record 4 to 6 as missing, with the index of the file that follows the
    // gap.
    if (here->Serial > before->Serial + 1) Missing.push_back({before->Serial + 1, here->Serial - 1, i});
  }
  for (Opening& o : files) {
    Opened.push_back(std::move(o.File));
    Sources.push_back(std::move(o.From));
  }
  return true;
}

bool TraceInput::Next(InputLine& Out) {
  while (Current < Sources.size() && Failure.empty()) {
    Source& s = *Sources[Current];
    // The search starts at Scanned, so a long line arriving in several reads is not searched from
    // its start each time.
    const std::size_t lf = s.Buffer.find('\n', s.Scanned);
    if (lf != std::string::npos) {
      const std::size_t from = s.Pos;
      s.Pos = s.Scanned = lf + 1;
      // This LF ends a line already handed out as too long: its tail is dropped and not counted as
      // another line.
      if (s.Skipping) {
        s.Skipping = false;
        continue;
      }
      std::size_t end = lf;
      if (end > from && s.Buffer[end - 1] == '\r') --end;
      Out.Text.assign(s.Buffer, from, end - from);
      Out.File = Current;
      Out.Number = ++s.Lines;
      Out.TooLong = false;
      LastFile = Current;
      Note(Out);
      return true;
    }
    s.Scanned = s.Buffer.size();
    // Only a line whose LF has not been read yet is cut here. Its first kMaxLine bytes go out at
    // once, and Skipping drops the rest up to the LF.
    if (!s.Skipping && s.Buffer.size() - s.Pos >= kMaxLine) {
      Out.Text.assign(s.Buffer, s.Pos, kMaxLine);
      Out.File = Current;
      Out.Number = ++s.Lines;
      Out.TooLong = true;
      LastFile = Current;
      s.Pos = s.Scanned = s.Buffer.size();
      s.Skipping = true;
      Note(Out);
      return true;
    }
    // Emptied before each read, so the tail of an endless line does not pile up in memory.
    if (s.Skipping) s.Pos = s.Scanned = s.Buffer.size();
    if (Fill(s)) continue;
    // Current stays on the last file, and an unfinished line stays in its buffer, so a later call
    // goes on if the file has grown.
    if (!Failure.empty() || Current + 1 == Sources.size()) return false;
    // A file that others follow is done: a last line without its LF was torn.
    ++Current;
  }
  return false;
}

void TraceInput::Note(InputLine& Line) {
  Line.WallClockMs.reset();
  // Taken from the file named by LastFile, which Next therefore sets before it calls Note.
  Line.OffsetMinutes = LocalOffsetMinutes().value_or(0);
  if (!Line.Text.empty() && Line.Text[0] == '#') {
    int64_t zero;
    // Each header read moves time zero for the lines after it; other comment lines leave it alone.
    if (HeaderZero(Line.Text, zero)) ZeroUtcMs = zero;
    return;
  }
  portkit::LineReader r(Line.Text);
  bool hasTime = false;
  int64_t atMs = 0;
  if (r.Time(hasTime, atMs) && hasTime) Line.WallClockMs = WallClockMs(atMs);
}

std::optional<int64_t> TraceInput::WallClockMs(int64_t TraceMs) const {
  // Until a header has given time zero, a trace time cannot be placed on the wall clock.
  if (!ZeroUtcMs) return std::nullopt;
  return *ZeroUtcMs + TraceMs;
}

std::optional<int> TraceInput::LocalOffsetMinutes() const {
  // LastFile is used and not Current, which may already have moved on to a file that has given no
  // line.
  if (LastFile >= Opened.size() || !Opened[LastFile].Header) return std::nullopt;
  return Opened[LastFile].Header->LocalOffsetMinutes;
}

} // namespace trace
