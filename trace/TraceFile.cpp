#include "trace/TraceFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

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

} // namespace

TraceFile::TraceFile(std::string Path, uint64_t LimitBytes, std::string ContinuedLines)
    : Name(std::move(Path)), Limit(LimitBytes), Continued(std::move(ContinuedLines)) {}

TraceFile::~TraceFile() {
  if (File) std::fclose(File);
}

std::shared_ptr<TraceFile> TraceFile::Shared(const std::string& Path, uint64_t LimitBytes,
                                             const std::string& ContinuedLines) {
  static std::mutex mutex;
  static std::map<std::string, std::weak_ptr<TraceFile>> files;
  std::lock_guard<std::mutex> lock(mutex);
  std::weak_ptr<TraceFile>& slot = files[Path];
  std::shared_ptr<TraceFile> file = slot.lock();
  if (!file) {
    file = std::make_shared<TraceFile>(Path, LimitBytes, ContinuedLines);
    slot = file;
  }
  return file;
}

std::chrono::milliseconds TraceFile::SetRetryInterval(std::chrono::milliseconds Interval) {
  return std::chrono::milliseconds(gRetryMs.exchange(Interval.count()));
}

bool TraceFile::Open(std::string& Why) {
  // Binary: the lines end with LF on every platform, and the size counted is the size written.
  File = std::fopen(Name.c_str(), "ab");
  if (!File) {
    Why = ErrorText("cannot open", errno);
    return false;
  }
  long end = -1;
  if (std::fseek(File, 0, SEEK_END) == 0) end = std::ftell(File);
  Size = end > 0 ? static_cast<uint64_t>(end) : 0;
  return true;
}

void TraceFile::Fail(const char* What) {
  if (LostWhy.empty()) LostWhy = ErrorText(What, errno);
  if (File) std::fclose(File);
  File = nullptr;
  Failed = true;
  FailedAt = std::chrono::steady_clock::now();
}

void TraceFile::Rotate() {
  std::fclose(File);
  File = nullptr;
  const std::string previous = Name + ".1";
  std::remove(previous.c_str());
  // A file that cannot be renamed (held open elsewhere) starts again empty: the bound holds.
  const bool renamed = std::rename(Name.c_str(), previous.c_str()) == 0;
  File = std::fopen(Name.c_str(), renamed ? "ab" : "wb");
  Size = 0;
  if (!File) return Fail("cannot start a new file");
  if (std::fputs(Continued.c_str(), File) < 0 || std::fflush(File) != 0) return Fail("cannot write");
  Size = Continued.size();
}

void TraceFile::Write(const std::string& Text) noexcept {
  try {
    Append(Text);
  } catch (...) {
    // Only memory can run out here; the line is lost.
  }
}

void TraceFile::Append(const std::string& Text) {
  std::lock_guard<std::mutex> lock(Mutex);
  if (!File) {
    if (Failed && std::chrono::steady_clock::now() - FailedAt < std::chrono::milliseconds(gRetryMs.load())) {
      Lost += LinesOf(Text);
      return;
    }
    std::string why;
    if (!Open(why)) {
      if (LostWhy.empty()) LostWhy = why;
      Lost += LinesOf(Text);
      Failed = true;
      FailedAt = std::chrono::steady_clock::now();
      return;
    }
  }
  std::string text;
  if (Lost != 0) text = "# " + std::to_string(Lost) + " lines lost: " + LostWhy + "\n";
  text += Text;
  if (Size != 0 && Size + text.size() > Limit) {
    Rotate();
    if (!File) {
      Lost += LinesOf(Text);
      return;
    }
  }
  if (std::fwrite(text.data(), 1, text.size(), File) != text.size() || std::fflush(File) != 0) {
    Fail("cannot write");
    Lost += LinesOf(Text);
    return;
  }
  Size += text.size();
  Lost = 0;
  LostWhy.clear();
  Failed = false;
}

} // namespace trace
