// Who waits for whom around the INI file off Windows, and for how long: the turn of the
// process's writers, flocks taken by a deadline, and the lock of a file's folder. Each wait ends
// at a deadline that a writer takes once for all of them (see SetWriterLockWait). Internal to the
// platform layer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace plat::ini {

using Clock = std::chrono::steady_clock;

// The end of a wait that starts now, as long as SetWriterLockWait says.
Clock::time_point WaitEnd();

// Writers of the whole process go one at a time, so no write overwrites another's new value;
// the folder lock then orders them with the writers of other processes. A writer waits for its
// turn only until its deadline: the turn of one that waits for the folder lock must not make
// the others wait one bound after another.
class WriterTurn {
public:
  explicit WriterTurn(Clock::time_point Deadline);
  ~WriterTurn();
  WriterTurn(const WriterTurn&) = delete;
  WriterTurn& operator=(const WriterTurn&) = delete;

  bool held() const { return Held; }

private:
  bool Held = false;
};

enum class Flock { Taken, Busy, Unsupported };

// Takes the flock Operation (LOCK_EX or LOCK_SH) of File by Deadline: Busy when another open
// file keeps a lock that excludes it until then, Unsupported where the file system has none.
Flock AwaitFlock(int File, int Operation, Clock::time_point Deadline);

// A flock of an open file, taken by a deadline and let go on every path, explicitly: a process
// forked meanwhile shares the open file, and closing ours alone would leave the lock with it.
class FileLock {
public:
  FileLock(int File, int Operation, Clock::time_point Deadline);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  Flock got() const { return Got; }

private:
  int Handle;
  Flock Got;
};

// The writers of one folder, in every process, take turns on an exclusive flock of the folder
// itself: it leaves no lock file behind, the kernel drops it when its holder dies (kill -9
// included), and every name of the file (a link, another letter case) lives in the one folder
// that the rename changes. Where the folder cannot be opened or the file system has no such
// locks, only the process's own writers take turns. The wait is bounded: any process that can
// read the folder can take this lock and keep it.
class FolderLock {
public:
  FolderLock(const std::string& Folder, Clock::time_point Deadline);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  bool busy() const { return Got == Flock::Busy; } // another process kept it past the deadline
  bool held() const { return Got == Flock::Taken; }
  int fd() const { return Handle; } // the open folder, -1 when it could not be opened

private:
  int Handle;
  Flock Got = Flock::Unsupported;
};

} // namespace plat::ini
