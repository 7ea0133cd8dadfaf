#include "trace/TraceFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "platform/CalendarTime.h"
#include "platform/FileEntries.h"
#include "platform/FileNameText.h"
#include "portkit/HexDump.h"
#include "portkit/TraceReader.h"

namespace trace {
namespace {

std::atomic<int64_t> gRetryMs{10000};

// What a file may pass its limit by before it rotates: one write, a block of a host call's
// lines or a file's opening lines, far shorter (an eighth of the least limit, 1 MiB).
uint64_t SlackOf(uint64_t Limit) { return std::min<uint64_t>(Limit / 8, 64 * 1024); }

uint64_t LinesOf(const std::string& Text) {
  uint64_t n = 0;
  for (char c : Text) n += c == '\n';
  return n;
}

std::chrono::milliseconds RetryInterval() { return std::chrono::milliseconds(gRetryMs.load()); }
std::chrono::milliseconds CheckInterval() { return std::min(RetryInterval(), std::chrono::milliseconds(1000)); }

// The local time's offset from UTC now: "+03:00".
std::string LocalZone() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  std::tm utc{};
  if (!plat::LocalCalendar(now, local) || !plat::UtcCalendar(now, utc)) return "+00:00";
  utc.tm_isdst = local.tm_isdst;
  // In whole seconds (time_t is an integer on both builds): no floating point on the host's thread.
  const long minutes = static_cast<long>((std::mktime(&local) - std::mktime(&utc)) / 60);
  const long m = (minutes < 0 ? -minutes : minutes) % (24 * 60);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", minutes < 0 ? '-' : '+', m / 60, m % 60);
  return buf;
}

// The serial number and the start in a file's header line; a serial of 0 when the line is none.
std::pair<uint64_t, std::string> HeaderFacts(const std::string& Line) {
  if (Line.compare(0, kFileHeaderStart.size(), kFileHeaderStart) != 0) return {0, {}};
  const uint64_t serial = std::strtoull(Line.c_str() + kFileHeaderStart.size(), nullptr, 10);
  constexpr std::string_view kBegun = "; begun ";
  const std::size_t at = Line.find(kBegun);
  const std::size_t end = at == std::string::npos ? at : Line.find(' ', at + kBegun.size());
  if (end == std::string::npos) return {serial, {}};
  return {serial, Line.substr(at + kBegun.size(), end - at - kBegun.size())};
}

// Why a file of a kind that the trace does not write is not written.
std::string Refusal(plat::FileKind Kind) {
  return std::string(plat::KindText(Kind)) + ", which the trace does not write" +
         (Kind == plat::FileKind::Fifo ? ": its reader could hold the host up" : "");
}

} // namespace

Treatment TreatmentOf(plat::FileKind Kind) {
  switch (Kind) {
  case plat::FileKind::Regular:
    return Treatment::Rotated;
  case plat::FileKind::CharacterDevice:
    return Treatment::Unrotated;
  default:
    return Treatment::Refused;
  }
}

FileOptions FileOptions::Of(const Settings& S) {
  FileOptions o;
  o.LimitBytes = S.LimitBytes;
  o.Generations = S.Generations;
  o.Notes = S.Notes;
  return o;
}

std::string FileHeader(uint64_t Serial, const std::string& BegunIso, const std::string& Zone, uint64_t Previous,
                       const std::string& PreviousIso, const FileOptions& O) {
  std::string s =
      std::string(kFileHeaderStart) + std::to_string(Serial) + "; begun " + BegunIso + " (local " + Zone + "); ";
  s += Previous != 0 ? "after file " + std::to_string(Previous) + " begun " + PreviousIso
                     : std::string("the first file");
  s += "; limit " + std::to_string(O.LimitBytes / (1024 * 1024)) + " MiB, " + std::to_string(O.Generations) +
       " generations";
  for (const std::string& note : O.Notes) s += "; " + note;
  return s;
}

TraceFile::TraceFile(std::string Path, FileOptions O) : TraceFile(std::move(Path), std::move(O), false) {}

TraceFile::TraceFile(std::string Path, FileOptions O, bool Refuse)
    : Name(std::move(Path)), Options(std::move(O)), Refused(Refuse), Kept(Options.Generations) {}

TraceFile::~TraceFile() {
  // A compression under way is left for the next start, which does it again.
  if (Job.Active()) {
    const std::string part = Job.Target();
    Job.End();
    std::string why;
    plat::RemoveFile(part, why);
  }
}

std::shared_ptr<TraceFile> TraceFile::Shared(const std::string& Path, const FileOptions& O) {
  static std::mutex mutex;
  static std::vector<std::weak_ptr<TraceFile>> files;
  std::lock_guard<std::mutex> lock(mutex);
  files.erase(std::remove_if(files.begin(), files.end(), [](const std::weak_ptr<TraceFile>& F) { return F.expired(); }),
              files.end());
  for (const std::weak_ptr<TraceFile>& slot : files) {
    std::shared_ptr<TraceFile> file = slot.lock();
    if (!file || !plat::NamesOneFile(file->Name, Path)) continue;
    if (file->Options.Preamble == O.Preamble) return file;
    file->AddNote(std::string(O.Preamble.empty() ? "the trace at " : "the hex dump at ") + plat::FileNameToUtf8(Path) +
                  " not written: it names this file");
    return std::shared_ptr<TraceFile>(new TraceFile(Path, O, true));
  }
  auto file = std::make_shared<TraceFile>(Path, O);
  files.push_back(file);
  return file;
}

std::chrono::milliseconds TraceFile::SetRetryInterval(std::chrono::milliseconds Interval) {
  return std::chrono::milliseconds(gRetryMs.exchange(Interval.count()));
}

void TraceFile::AddNote(const std::string& Note) {
  std::lock_guard<std::mutex> lock(Mutex);
  Options.Notes.push_back(Note);
  // A file whose header is written already has it on a line of its own.
  if (Stocked) Pending += "# " + Note + "\n";
}

void TraceFile::Join(FileWriter& W) noexcept {
  try {
    std::lock_guard<std::mutex> lock(Mutex);
    Writers.push_back(&W);
    Append([&W] { return W.Opening(); }, true);
  } catch (...) {
  }
}

void TraceFile::Leave(FileWriter& W) noexcept {
  std::lock_guard<std::mutex> lock(Mutex);
  Writers.erase(std::remove(Writers.begin(), Writers.end(), &W), Writers.end());
}

std::string TraceFile::Openings() {
  std::string text;
  for (FileWriter* w : Writers) text += w->Opening();
  return text;
}

std::string TraceFile::Header() {
  NewIso = portkit::IsoTime(std::chrono::system_clock::now());
  return FileHeader(Serial + 1, NewIso, LocalZone(), Serial, BegunIso, Options) + "\n" + Options.Preamble;
}

void TraceFile::Fail(const std::string& Why, Clock::time_point Now) {
  if (LostWhy.empty()) LostWhy = Why;
  File.Close();
  Failed = true;
  FailedAt = Now;
}

void TraceFile::ReadHeader() {
  const auto [serial, iso] = HeaderFacts(FirstLine(Name));
  if (serial == 0) return;
  Serial = serial;
  BegunIso = iso;
}

// At the first open of a regular file: the generations beside it, and the serial it goes on from
// (its own header's, or the newest generation's when it is new).
void TraceFile::TakeStock() {
  Stocked = true;
  Kept.Scan(plat::LinkedPath(Name));
  if (File.Size() == 0) {
    const auto [serial, iso] = HeaderFacts(FirstLine(Kept.Existing(1)));
    Serial = serial;
    BegunIso = iso;
  } else {
    // The file's header is an earlier start's: what the settings of this one did not take.
    for (const std::string& note : Options.Notes) Pending += "# " + note + "\n";
  }
  Kept.Trim(Bound(), Options.LimitBytes + SlackOf(Options.LimitBytes));
  CompressWaiting = Kept.NextToCompress() != 0;
}

bool TraceFile::Open(Clock::time_point Now) {
  if (Failed && Now - FailedAt < RetryInterval()) return false;
  std::string why;
  if (!File.Open(Name, why)) {
    const plat::FileKind kind = File.Kind();
    Fail(kind != plat::FileKind::None && TreatmentOf(kind) == Treatment::Refused ? "cannot open: " + Refusal(kind)
                                                                                 : "cannot open: " + why,
         Now);
    return false;
  }
  How = TreatmentOf(File.Kind());
  CheckedAt = Now;
  if (How == Treatment::Rotated && !Stocked) TakeStock();
  NewFile = File.Size() == 0;
  if (!NewFile && How == Treatment::Rotated) ReadHeader();
  return true;
}

void TraceFile::Reopen() {
  File.Close();
  Stuck = false;
  Pending += "# reopened: " + plat::FileNameToUtf8(Name) +
             " no longer named the file being written (it was removed or replaced); the lines written to that "
             "file since it was are lost\n";
  NeedOpenings = true;
}

void TraceFile::Rotate(Clock::time_point Now) {
  const std::string base = plat::LinkedPath(Name);
  // Only the file this trace writes is ever renamed: not whatever has taken its place.
  if (!File.IsAt(base)) return Reopen();
  if (base != Kept.Base()) Kept.Scan(base);
  std::string why;
  if (!Kept.MakeRoom(why) || !plat::RenameFile(base, Kept.Name(1, false), why)) {
    RotateAfter = Now + RetryInterval();
    if (!Stuck)
      Pending += "# not rotated at its limit: " + why +
                 "; this file goes on, nothing of it lost, and its rotation is tried again\n";
    Stuck = true;
    return;
  }
  Stuck = false;
  // The renamed file is the one still open: its writers' last lines go there.
  std::string closing;
  for (FileWriter* w : Writers) closing += w->Closing();
  if (!closing.empty() && !File.Append(closing.data(), closing.size(), why)) {
    Lost += LinesOf(closing);
    if (LostWhy.empty()) LostWhy = "cannot write: " + why;
  }
  Kept.Rotated(File.Size());
  File.Close();
  Kept.Trim(Bound(), Options.LimitBytes + SlackOf(Options.LimitBytes));
  CompressWaiting = true;
  NeedOpenings = true;
  if (!File.Open(Name, why)) return Fail("cannot start a new file: " + why, Now);
  How = TreatmentOf(File.Kind());
  CheckedAt = Now;
  NewFile = File.Size() == 0;
  if (!NewFile) ReadHeader();
}

void TraceFile::Write(const std::string& Text) noexcept {
  WriteMade([&Text] { return Text; });
}

void TraceFile::WriteMade(const Maker& Make) noexcept {
  try {
    std::lock_guard<std::mutex> lock(Mutex);
    Append(Make, false);
  } catch (...) {
    // Only memory can run out here; the line is lost.
  }
  if (!CompressWaiting.load(std::memory_order_relaxed)) return;
  try {
    Compress();
  } catch (...) {
  }
}

// Under the lock. The writer's lines, after whatever the file owes first: its header, its
// notes, the count of lines lost, its writers' openings (which hold the joining writer's own).
void TraceFile::Append(const Maker& Make, bool MadeIsOpening) {
  if (Refused) return;
  const Clock::time_point now = Clock::now();
  if (File.IsOpen() && How == Treatment::Rotated && now - CheckedAt >= CheckInterval()) {
    CheckedAt = now;
    if (!File.IsAt(Name)) Reopen();
  }
  if (!File.IsOpen() && !Open(now)) {
    Lost += LinesOf(Make());
    return;
  }
  if (How == Treatment::Rotated && File.Size() >= Options.LimitBytes && now >= RotateAfter) {
    Rotate(now);
    if (!File.IsOpen() && !Open(now)) {
      Lost += LinesOf(Make());
      return;
    }
  }
  std::string text = TornTail ? "\n" : "";
  if (NewFile) text += Header();
  text += Pending;
  if (Lost != 0) text += LossNote(Lost, LostWhy);
  const bool openings = NeedOpenings || Lost != 0;
  if (openings) text += Openings();
  const std::size_t owed = text.size();
  if (!(openings && MadeIsOpening)) text += Make();
  if (text.empty()) return;
  // A file that cannot be rotated grows only as far as the bound leaves room for it, and for
  // its compression once it is rotated.
  const uint64_t slack = SlackOf(Options.LimitBytes);
  if (Stuck && Generations::NeedOfPlain(File.Size() + text.size() + slack) + Options.LimitBytes + slack + Kept.Need() >
                   Bound()) {
    Lost += LinesOf(text.substr(owed));
    if (LostWhy.empty()) LostWhy = "the file could not be rotated and the trace reached its bound";
    return;
  }
  std::string why;
  if (!File.Append(text.data(), text.size(), why)) {
    TornTail = File.Torn();
    Lost += LinesOf(text.substr(owed));
    return Fail("cannot write: " + why, now);
  }
  TornTail = false;
  if (NewFile) {
    ++Serial;
    BegunIso = NewIso;
    NewFile = false;
  }
  Pending.clear();
  Lost = 0;
  LostWhy.clear();
  NeedOpenings = false;
  Failed = false;
}

// A slice of the compression of a kept file, if no other write is doing one, outside the
// file's lock. The steps that work on the files' names, once a generation (its start and its
// end), take the lock as briefly as a write does.
void TraceFile::Compress() {
  std::unique_lock<std::mutex> job(JobMutex, std::try_to_lock);
  if (!job.owns_lock()) return;
  if (!Job.Active()) {
    // A compression that failed waits its turn without the file's lock, which every write takes.
    const Clock::time_point now = Clock::now();
    if (now < CompressAfter) return;
    std::lock_guard<std::mutex> lock(Mutex);
    Kept.Retry(); // those that failed, once their wait is over
    const uint32_t n = Kept.NextToCompress();
    if (n == 0) {
      CompressWaiting = false;
      return;
    }
    std::string why;
    if (!Job.Start(Kept.Name(n, false), Kept.PartName(), why)) {
      Kept.CompressFailed(n);
      CompressAfter = now + RetryInterval();
      return;
    }
    Kept.Compressing = n;
    return;
  }
  std::string why;
  const Compression::Step step = Job.Slice(kSliceBytes, why);
  if (step == Compression::Step::More) return;
  std::lock_guard<std::mutex> lock(Mutex);
  const uint32_t n = Kept.Compressing;
  Kept.Compressing = 0;
  const std::string part = Job.Target();
  const uint64_t size = Job.Written();
  Job.End();
  // Done: the compressed file takes its generation's name, then the plain one goes. A crash
  // between the two leaves both, and the next start keeps the compressed one.
  if (step == Compression::Step::Done && n != 0 && part == Kept.PartName() &&
      plat::RenameFile(part, Kept.Name(n, true), why)) {
    // A plain file held open elsewhere stays beside it until the next start removes it.
    Kept.Compressed(n, size, plat::RemoveFile(Kept.Name(n, false), why));
    return;
  }
  plat::RemoveFile(part, why);
  if (n != 0 && step == Compression::Step::Failed) {
    Kept.CompressFailed(n);
    CompressAfter = Clock::now() + RetryInterval();
  }
}

std::string LossNote(uint64_t Lines, const std::string& Why) {
  return "# " + std::to_string(Lines) + " lines lost: " + Why + "\n";
}

bool ReadLossNote(std::string_view Line, uint64_t& Lines) {
  portkit::LineReader r(Line);
  long long n;
  if (!r.Take("# ") || !r.Number(n) || !r.Take(" lines lost")) return false;
  Lines = static_cast<uint64_t>(n);
  return true;
}

} // namespace trace
