#include "watch/TraceFollow.h"

#include <algorithm>
#include <cstring>

namespace watch {
namespace {

constexpr std::size_t kChunk = 1 << 20;
constexpr std::size_t kHeadMax = 4096; // a first line longer than this is compared by its start

} // namespace

TraceFollow::TraceFollow(std::string Path) : Name(std::move(Path)), Buffer(kChunk) {}

void TraceFollow::Begin(Sink& To, bool Again) {
  At = 0;
  Pending.clear();
  Head.clear();
  HeadDone = false;
  To.FileBegins(Again);
}

// Whether the open file's start is no longer the first line read from it.
bool TraceFollow::Rewritten() {
  if (!HeadDone) return false;
  char head[kHeadMax];
  const int64_t n = File.ReadAt(0, head, Head.size());
  return n != static_cast<int64_t>(Head.size()) || std::memcmp(head, Head.data(), Head.size()) != 0;
}

bool TraceFollow::ReadOn(Sink& To, uint64_t Budget) {
  Lagging = false;
  for (uint64_t read = 0;;) {
    if (read >= Budget) {
      Lagging = true;
      return true;
    }
    const int64_t n = File.ReadAt(At, Buffer.data(), Buffer.size());
    if (n < 0) {
      Why = "cannot read it";
      return false;
    }
    if (n == 0) return true;
    At += static_cast<uint64_t>(n);
    Total += static_cast<uint64_t>(n);
    read += static_cast<uint64_t>(n);
    std::string_view chunk(Buffer.data(), static_cast<std::size_t>(n));
    if (!HeadDone) {
      const std::size_t end = chunk.find('\n');
      Head.append(chunk.substr(0, end == std::string_view::npos ? chunk.size() : end + 1));
      if (Head.size() > kHeadMax) Head.resize(kHeadMax);
      HeadDone = end != std::string_view::npos || Head.size() == kHeadMax;
    }
    std::size_t at = 0;
    for (;;) {
      const std::size_t end = chunk.find('\n', at);
      if (end == std::string_view::npos) break;
      std::string_view line = chunk.substr(at, end - at);
      if (!Pending.empty()) {
        Pending.append(line.substr(0, kMaxLine - std::min(kMaxLine, Pending.size())));
        line = Pending;
      }
      line = line.substr(0, kMaxLine);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      To.Line(line);
      Pending.clear();
      at = end + 1;
    }
    Pending.append(chunk.substr(at, kMaxLine - std::min(kMaxLine, Pending.size())));
  }
}

TraceFollow::Standing TraceFollow::Poll(Sink& To, uint64_t Budget) {
  Lagging = false;
  plat::FileIdentity there;
  uint64_t size = 0;
  const bool present = plat::LookAt(Name, there, size);
  if (File.IsOpen()) {
    if (present && there.SameAs(File.Identity()) && !File.Removed()) {
      if (size < At || Rewritten()) Begin(To, true);
      if (ReadOn(To, Budget)) return Standing::Following;
      File.Close();
      return Standing::Unreadable;
    }
    // Another file has the name, or none: the old one's last lines first. A removed file is
    // closed at once: on Windows its name is free for a new file only then.
    const bool gone = present && there.SameAs(File.Identity());
    ReadOn(To);
    File.Close();
    if (gone) return Standing::Missing;
  }
  if (!present) return Standing::Missing;
  std::string why;
  if (!File.Open(Name, why)) {
    Why = why;
    return Standing::Unreadable;
  }
  Begin(To, false);
  if (ReadOn(To, Budget)) return Standing::Following;
  File.Close();
  return Standing::Unreadable;
}

} // namespace watch
