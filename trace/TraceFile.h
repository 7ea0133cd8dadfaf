// One file of the trace, written line by line, bounded in size, and never a cost to the host.
//
// Lines are appended (a restarted host adds to its earlier trace) and flushed as they come, so a
// host that dies leaves its last lines behind; each Write lands whole, so the lines of concurrent
// channels never mix. A file that reaches its limit is renamed to PATH.1 (replacing the earlier
// one) and a new file starts with the Continued lines; when the rename fails the file starts
// again empty. A file that cannot be opened or written loses the lines meanwhile: it is closed,
// tried again after RetryInterval and, once it takes lines again, says how many were lost.
// Nothing here raises.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace trace {

class TraceFile {
public:
  // Continued: the lines (ended) that open a file started by a rotation.
  TraceFile(std::string Path, uint64_t LimitBytes, std::string Continued);
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  // The one file of that path in the process, shared by every driver that traces to it; the
  // limit and the opening lines are the first caller's.
  static std::shared_ptr<TraceFile> Shared(const std::string& Path, uint64_t LimitBytes, const std::string& Continued);

  // Writes Text (one or more whole lines, ended) at once.
  void Write(const std::string& Text) noexcept;

  const std::string& Path() const { return Name; }

  // How long a failed file stays closed before it is tried again (10 s; tests set 0).
  static std::chrono::milliseconds SetRetryInterval(std::chrono::milliseconds Interval);

private:
  void Append(const std::string& Text);
  bool Open(std::string& Why);
  void Fail(const char* What);
  void Rotate();

  const std::string Name;
  const uint64_t Limit;
  const std::string Continued;
  std::mutex Mutex;
  std::FILE* File = nullptr;
  uint64_t Size = 0;
  uint64_t Lost = 0;
  std::string LostWhy;
  bool Failed = false;
  std::chrono::steady_clock::time_point FailedAt;
};

} // namespace trace
