#include "trace/TraceFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <utility>

#include "portkit/HexDump.h"

namespace trace {
namespace {

std::atomic<int64_t> gRetryMs{10000};

uint64_t LinesOf(const std::string& Text) {
  uint64_t n = 0;
  for (char c : Text) n += c == '\n';
  return n;
}

std::string ErrorText(const char* What, int Error) {
  return std::string(What) + (Error != 0 ? std::string(": ") + std::strerror(Error) : std::string());
}

// The local time's offset from UTC now: "+03:00".
std::string LocalZone() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  std::tm utc{};
#ifdef _WIN32
  localtime_s(&local, &now);
  gmtime_s(&utc, &now);
#else
  localtime_r(&now, &local);
  gmtime_r(&now, &utc);
#endif
  utc.tm_isdst = local.tm_isdst;
  const long minutes = static_cast<long>(std::difftime(std::mktime(&local), std::mktime(&utc)) / 60);
  const long m = (minutes < 0 ? -minutes : minutes) % (24 * 60);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", minutes < 0 ? '-' : '+', m / 60, m % 60);
  return buf;
}

constexpr std::string_view kFileHeader = "# vesk trace file ";

// The serial number in a file's header line, 0 when the line is none.
uint64_t SerialOf(const char* Line) {
  if (std::strncmp(Line, kFileHeader.data(), kFileHeader.size()) != 0) return 0;
  return std::strtoull(Line + kFileHeader.size(), nullptr, 10);
}

} // namespace

FileOptions FileOptions::Of(const Settings& S) {
  FileOptions o;
  o.LimitBytes = S.LimitBytes;
  o.Generations = S.Generations;
  o.Notes = S.Notes;
  return o;
}

std::string FileHeader(uint64_t Serial, const std::string& BegunIso, const std::string& Zone, uint64_t Previous,
                       const std::string& PreviousIso, const FileOptions& O) {
  std::string s = std::string(kFileHeader) + std::to_string(Serial) + "; begun " + BegunIso + " (local " + Zone + "); ";
  s += Previous != 0 ? "after file " + std::to_string(Previous) + " begun " + PreviousIso
                     : std::string("the first file");
  s += "; limit " + std::to_string(O.LimitBytes / (1024 * 1024)) + " MiB, " + std::to_string(O.Generations) +
       " generations";
  for (const std::string& note : O.Notes) s += "; " + note;
  return s;
}

TraceFile::TraceFile(std::string Path, FileOptions O) : Name(std::move(Path)), Options(std::move(O)) {}

TraceFile::~TraceFile() {
  if (File) std::fclose(File);
}

std::shared_ptr<TraceFile> TraceFile::Shared(const std::string& Path, const FileOptions& O) {
  static std::mutex mutex;
  static std::map<std::string, std::weak_ptr<TraceFile>> files;
  std::lock_guard<std::mutex> lock(mutex);
  std::weak_ptr<TraceFile>& slot = files[Path];
  std::shared_ptr<TraceFile> file = slot.lock();
  if (!file) {
    file = std::make_shared<TraceFile>(Path, O);
    slot = file;
  }
  return file;
}

std::chrono::milliseconds TraceFile::SetRetryInterval(std::chrono::milliseconds Interval) {
  return std::chrono::milliseconds(gRetryMs.exchange(Interval.count()));
}

void TraceFile::Join(FileWriter& W) noexcept {
  try {
    {
      std::lock_guard<std::mutex> lock(Mutex);
      Writers.push_back(&W);
    }
    WriteMade([&W] { return W.Opening(); });
  } catch (...) {
  }
}

void TraceFile::Leave(FileWriter& W) noexcept {
  std::lock_guard<std::mutex> lock(Mutex);
  Writers.erase(std::remove(Writers.begin(), Writers.end(), &W), Writers.end());
}

bool TraceFile::Open(std::string& Why) {
  // Binary: the lines end with LF on every platform, and the size counted is the size written.
  File = std::fopen(Name.c_str(), "a+b");
  if (!File) {
    Why = ErrorText("cannot open", errno);
    return false;
  }
  long end = -1;
  if (std::fseek(File, 0, SEEK_END) == 0) end = std::ftell(File);
  Size = end > 0 ? static_cast<uint64_t>(end) : 0;
  if (Size != 0 && Serial == 0 && std::fseek(File, 0, SEEK_SET) == 0) {
    char first[256] = {};
    if (std::fgets(first, sizeof first, File)) Serial = SerialOf(first);
    std::fseek(File, 0, SEEK_END);
  }
  return true;
}

void TraceFile::Fail(const char* What) {
  if (LostWhy.empty()) LostWhy = ErrorText(What, errno);
  if (File) std::fclose(File);
  File = nullptr;
  Failed = true;
  FailedAt = std::chrono::steady_clock::now();
}

std::string TraceFile::Openings() {
  std::string text;
  for (FileWriter* w : Writers) text += w->Opening();
  return text;
}

std::string TraceFile::Begin() {
  const uint64_t previous = Serial;
  const std::string previousIso = BegunIso;
  Serial = previous + 1;
  BegunIso = portkit::IsoTime(std::chrono::system_clock::now());
  return FileHeader(Serial, BegunIso, LocalZone(), previous, previousIso, Options) + "\n" + Options.Preamble;
}

void TraceFile::Rotate() {
  std::string closing;
  for (FileWriter* w : Writers) closing += w->Closing();
  if (!closing.empty()) std::fwrite(closing.data(), 1, closing.size(), File);
  std::fclose(File);
  File = nullptr;
  const std::string previous = Name + ".1";
  std::remove(previous.c_str());
  // A file that cannot be renamed (held open elsewhere) starts again empty: the bound holds.
  const bool renamed = std::rename(Name.c_str(), previous.c_str()) == 0;
  File = std::fopen(Name.c_str(), renamed ? "ab" : "wb");
  Size = 0;
  if (!File) return Fail("cannot start a new file");
  const std::string begin = Begin() + Openings();
  if (std::fwrite(begin.data(), 1, begin.size(), File) != begin.size() || std::fflush(File) != 0)
    return Fail("cannot write");
  Size = begin.size();
}

void TraceFile::Write(const std::string& Text) noexcept {
  WriteMade([&Text] { return Text; });
}

void TraceFile::WriteMade(const Maker& Make) noexcept {
  try {
    Append(Make);
  } catch (...) {
    // Only memory can run out here; the line is lost.
  }
}

void TraceFile::Append(const Maker& Make) {
  std::lock_guard<std::mutex> lock(Mutex);
  if (!File) {
    if (Failed && std::chrono::steady_clock::now() - FailedAt < std::chrono::milliseconds(gRetryMs.load())) {
      Lost += LinesOf(Make());
      return;
    }
    std::string why;
    if (!Open(why)) {
      if (LostWhy.empty()) LostWhy = why;
      Lost += LinesOf(Make());
      Failed = true;
      FailedAt = std::chrono::steady_clock::now();
      return;
    }
    if (Size == 0) {
      const std::string begin = Begin();
      if (std::fwrite(begin.data(), 1, begin.size(), File) != begin.size()) {
        Fail("cannot write");
        Lost += LinesOf(Make());
        return;
      }
      Size = begin.size();
    }
  }
  if (Size >= Options.LimitBytes) {
    Rotate();
    if (!File) {
      Lost += LinesOf(Make());
      return;
    }
  }
  std::string text;
  if (Lost != 0) text = "# " + std::to_string(Lost) + " lines lost: " + LostWhy + "\n" + Openings();
  text += Make();
  if (text.empty()) return;
  if (std::fwrite(text.data(), 1, text.size(), File) != text.size() || std::fflush(File) != 0) {
    Fail("cannot write");
    Lost += LinesOf(text);
    return;
  }
  Size += text.size();
  Lost = 0;
  LostWhy.clear();
  Failed = false;
}

} // namespace trace
