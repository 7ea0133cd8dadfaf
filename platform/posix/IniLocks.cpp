/*
 * Bounds how long an INI writer waits, with one deadline for a process-wide turn and for flocks
 * that AwaitFlock polls. The constructors report a timeout only through their state, so callers
 * must check it before they write. The destructors release only what was taken.
 */
#include "platform/posix/IniLocks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

#include "platform/IniPath.h"
#include "platform/Pause.h"

namespace plat::ini {
namespace {

std::atomic<std::chrono::milliseconds::rep> gLockWaitMs{10000};

struct Turns {
  std::mutex Mutex;
  std::condition_variable Free;
  bool Busy = false;
};

Turns& WriterTurns() {
  static Turns turns;
  return turns;
}

} // namespace

std::chrono::milliseconds SetWriterLockWait(std::chrono::milliseconds Limit) {
  // Deadlines already taken keep the old limit, which is returned so that it can be restored.
  return std::chrono::milliseconds(gLockWaitMs.exchange(Limit.count()));
}

Clock::time_point WaitEnd() { return Clock::now() + std::chrono::milliseconds(gLockWaitMs.load()); }

WriterTurn::WriterTurn(Clock::time_point Deadline) {
  Turns& turns = WriterTurns();
  std::unique_lock<std::mutex> lock(turns.Mutex);
  // The predicate is tested before the clock, so a free turn is taken even past the deadline.
  Held = turns.Free.wait_until(lock, Deadline, [&] { return !turns.Busy; });
  if (Held) turns.Busy = true;
}

WriterTurn::~WriterTurn() {
  if (!Held) return;
  Turns& turns = WriterTurns();
  {
    std::lock_guard<std::mutex> lock(turns.Mutex);
    turns.Busy = false;
  }
  turns.Free.notify_one();
}

Flock AwaitFlock(int File, int Operation, Clock::time_point Deadline) {
  // Sleeps 1, 2, 4, 8, 16, 32, then 50 ms between tries, never longer than the time left.
  for (uint32_t pause = 1;; pause = std::min<uint32_t>(pause * 2, 50)) {
    if (flock(File, Operation | LOCK_NB) == 0) return Flock::Taken;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return Flock::Unsupported;
    // Rounded up: with 0.3 ms left it sleeps 1 ms and tries once more.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - Clock::now()).count();
    if (left <= 0) return Flock::Busy;
    // Not a pause of the driver: no hook may cut it short.
    RealSleep(std::min<uint32_t>(pause, static_cast<uint32_t>(left)));
  }
}

FileLock::FileLock(int File, int Operation, Clock::time_point Deadline)
    : Handle(File), Got(AwaitFlock(File, Operation, Deadline)) {}

FileLock::~FileLock() {
  if (Got == Flock::Taken) (void)flock(Handle, LOCK_UN);
}

FolderLock::FolderLock(const std::string& Folder, Clock::time_point Deadline)
    : Handle(::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (Handle >= 0) Got = AwaitFlock(Handle, LOCK_EX, Deadline);
}

FolderLock::~FolderLock() {
  // Unlocked before the close, since a forked child may still share this open folder.
  if (Got == Flock::Taken) (void)flock(Handle, LOCK_UN);
  if (Handle >= 0) ::close(Handle);
}

} // namespace plat::ini
