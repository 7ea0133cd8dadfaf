// The INI file without a profile API: a reader that reads a file once, and a writer that changes
// only the one value it writes, replaces the file atomically and takes turns with the writers of
// other processes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/CriticalSection.h"
#include "vesk/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/IniPath.h"
#include "platform/IniText.h"
#include "platform/Pause.h"

namespace plat {
namespace {

std::string DirectoryOf(const std::string& Path) {
  std::size_t slash = Path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return Path.substr(0, slash);
}

std::string BaseOf(const std::string& Path) {
  std::size_t slash = Path.rfind('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// On Windows "cnf.INI" and "Cnf.ini" are one file: when the exact name is absent, take a file
// of the same directory whose name differs only in case.
std::string MatchCase(const std::string& Path) {
  struct stat st {};
  if (lstat(Path.c_str(), &st) == 0 || errno != ENOENT) return Path;
  std::size_t slash = Path.rfind('/');
  std::string base = BaseOf(Path);
  DIR* dir = opendir(DirectoryOf(Path).c_str());
  if (dir == nullptr) return Path;
  std::string best;
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (ini::EqualsNoCase(name, base) && (best.empty() || name < best)) best = name;
  }
  closedir(dir);
  if (best.empty()) return Path;
  return (slash == std::string::npos ? std::string() : Path.substr(0, slash + 1)) + best;
}

std::string LocateFile(const std::string& FileName) { return MatchCase(ini::ResolveFileName(FileName)); }

// The file that a write replaces: a symbolic link is followed, so that the file it points to is
// replaced, not the link.
std::string WriteTarget(const std::string& FileName) {
  std::string path = LocateFile(FileName);
  char real[PATH_MAX];
  struct stat link {};
  if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && realpath(path.c_str(), real) != nullptr) path = real;
  return path;
}

[[noreturn]] void Fail(const std::string& Path, const std::string& What, int Error) {
  std::string why = What;
  if (Error != 0) why += ": " + std::generic_category().message(Error);
  throw EIniFileException(Path, why);
}

class Fd {
public:
  explicit Fd(int fd = -1) : Handle(fd) {}
  ~Fd() {
    if (Handle >= 0) ::close(Handle);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return Handle; }
  void reset(int fd) {
    if (Handle >= 0) ::close(Handle);
    Handle = fd;
  }

private:
  int Handle;
};

enum class Opened { Regular, Missing, Folder, Special, Failed };

// Only a regular file is opened at all: opening a FIFO waits for a writer that may never come,
// and opening a device may act on it. O_NONBLOCK covers a name that changes kind after the stat.
Opened OpenRegular(const std::string& Path, Fd& File, struct stat& Info, int& Error) {
  Error = 0;
  if (::stat(Path.c_str(), &Info) != 0) {
    Error = errno;
    return Error == ENOENT ? Opened::Missing : Opened::Failed;
  }
  if (S_ISDIR(Info.st_mode)) return Opened::Folder;
  if (!S_ISREG(Info.st_mode)) return Opened::Special;
  File.reset(::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (File.get() < 0) {
    Error = errno;
    return Error == ENOENT ? Opened::Missing : Opened::Failed;
  }
  if (fstat(File.get(), &Info) != 0) {
    Error = errno;
    return Opened::Failed;
  }
  if (S_ISDIR(Info.st_mode)) return Opened::Folder;
  if (!S_ISREG(Info.st_mode)) return Opened::Special;
  const int flags = fcntl(File.get(), F_GETFL);
  if (flags < 0 || fcntl(File.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    Error = errno;
    return Opened::Failed;
  }
  return Opened::Regular;
}

// Reads the open file to its end in pieces; the error of a failed read, else 0.
template <class Sink> int ReadPieces(int File, Sink&& Take) {
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    ssize_t n = ::read(File, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    Take(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
}

// What a reader keeps of the file: its integer values only, never the file's text. A file that
// cannot be read, or not to its end, reads as no file.
std::shared_ptr<const ini::Values> ReadValues(const std::string& Path) {
  auto values = std::make_shared<ini::Values>();
  Fd file;
  struct stat info {};
  int error = 0;
  if (OpenRegular(Path, file, info, error) != Opened::Regular) return values;
  if (ReadPieces(file.get(), [&](std::string_view Piece) { values->Read(Piece); }) != 0)
    return std::make_shared<ini::Values>();
  values->End();
  return values;
}

// Writers of the whole process go one at a time, so no write overwrites another's new value;
// the folder lock then orders them with the writers of other processes.
TCriticalSection& WriterLock() {
  static TCriticalSection lock;
  return lock;
}

std::atomic<std::chrono::milliseconds::rep> gLockWaitMs{10000};

// The writers of one folder, in every process, take turns on an exclusive flock of the folder
// itself: it leaves no lock file behind, the kernel drops it when its holder dies (kill -9
// included), and every name of the file (a link, another letter case) lives in the one folder
// that the rename changes. Where the folder cannot be opened or the file system has no such
// locks, only the process's own writers take turns, as before. The wait is bounded: any process
// that can read the folder can take this lock and keep it.
class FolderLock {
public:
  FolderLock(const std::string& Target, const std::string& Folder)
      : Handle(::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (Handle.get() < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(gLockWaitMs.load());
    for (uint32_t pause = 1;; pause = std::min<uint32_t>(pause * 2, 50)) {
      if (flock(Handle.get(), LOCK_EX | LOCK_NB) == 0) {
        Held = true;
        return;
      }
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) return;
      if (std::chrono::steady_clock::now() >= deadline) Fail(Target, "another process keeps the folder locked", 0);
      RealSleep(pause); // not a pause of the driver: no hook may cut it short
    }
  }
  // Unlocked explicitly: a process forked meanwhile shares the descriptor, and closing ours
  // alone would leave the lock with it.
  ~FolderLock() {
    if (Held) (void)flock(Handle.get(), LOCK_UN);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  bool held() const { return Held; }
  int fd() const { return Handle.get(); }

private:
  Fd Handle;
  bool Held = false;
};

// A temporary file that a writer of the target made: "." + the target's name (in any letter
// case) + "." + process id + "." + count + ".tmp".
bool IsTemporaryOf(std::string_view Name, std::string_view Base) {
  constexpr std::string_view kSuffix = ".tmp";
  if (Name.size() <= 1 + kSuffix.size() || Name.front() != '.' || Name.substr(Name.size() - kSuffix.size()) != kSuffix)
    return false;
  Name = Name.substr(1, Name.size() - 1 - kSuffix.size());
  for (int number = 0; number < 2; ++number) {
    std::size_t dot = Name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == Name.size()) return false;
    std::string_view digits = Name.substr(dot + 1);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    Name = Name.substr(0, dot);
  }
  return ini::EqualsNoCase(Name, Base);
}

// Under the folder lock no other writer is between its temporary file and its rename, so every
// temporary file of the target is what a writer killed mid-write left behind.
void RemoveStaleTemporaries(const FolderLock& Folder, const std::string& Target) {
  if (!Folder.held()) return;
  const int copy = ::dup(Folder.fd());
  if (copy < 0) return;
  DIR* dir = fdopendir(copy);
  if (dir == nullptr) {
    ::close(copy);
    return;
  }
  rewinddir(dir);
  const std::string base = BaseOf(Target);
  while (dirent* entry = readdir(dir))
    if (IsTemporaryOf(entry->d_name, base)) (void)unlinkat(dirfd(dir), entry->d_name, 0);
  closedir(dir);
}

// A temporary file beside the target, removed again unless it has been renamed into place.
class TempFile {
public:
  TempFile(const std::string& Target, mode_t Mode) {
    static std::atomic<unsigned> counter{0};
    std::size_t slash = Target.rfind('/');
    std::string prefix = slash == std::string::npos ? std::string() : Target.substr(0, slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
      Path = prefix + "." + BaseOf(Target) + "." + std::to_string(getpid()) + "." + std::to_string(counter++) + ".tmp";
      Handle = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, Mode);
      if (Handle >= 0 || errno != EEXIST) break;
    }
    if (Handle < 0) Fail(Target, "cannot create a temporary file in " + DirectoryOf(Target), errno);
  }
  ~TempFile() {
    if (Handle >= 0) ::close(Handle);
    if (!Committed) ::unlink(Path.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return Handle; }
  const std::string& path() const { return Path; }
  int Close() {
    int rc = ::close(Handle);
    Handle = -1;
    return rc;
  }
  void Commit() { Committed = true; }

private:
  std::string Path;
  int Handle = -1;
  bool Committed = false;
};

void WriteAll(const std::string& Target, int Fd, std::string_view Data) {
  while (!Data.empty()) {
    ssize_t n = ::write(Fd, Data.data(), Data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(Target, "cannot write the temporary file", errno);
    Data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Windows never writes a read-only file, not for an administrator either: a file without any
// write permission bit is refused whoever writes, root included; otherwise the writer must be
// allowed to write it. The folder's permission alone would let the rename replace it.
void CheckWritable(const std::string& Target, const struct stat& Info) {
  if ((Info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) Fail(Target, "the file is read-only", 0);
  if (faccessat(AT_FDCWD, Target.c_str(), W_OK, AT_EACCESS) != 0)
    Fail(Target, "no permission to write the file", errno);
}

// The replacement gets the old file's owner, group and permissions. A writer that may write the
// file but cannot give it its owner (someone else's file, writable by the group) is refused:
// the rename would hand it the file, and writing in place would give up the atomic replace.
void KeepOwnerAndPermissions(const std::string& Target, int Fd, const struct stat& Old) {
  struct stat now {};
  if (fstat(Fd, &now) != 0) Fail(Target, "cannot read the temporary file's owner", errno);
  if (now.st_uid != Old.st_uid || now.st_gid != Old.st_gid) {
    if (fchown(Fd, Old.st_uid, Old.st_gid) != 0) Fail(Target, "cannot keep the file's owner", errno);
    if (fstat(Fd, &now) != 0) Fail(Target, "cannot read the temporary file's owner", errno);
  }
  if ((now.st_mode & 07777) != (Old.st_mode & 07777) && fchmod(Fd, Old.st_mode & 07777) != 0)
    Fail(Target, "cannot keep the file's permissions", errno);
}

void ReplaceFile(const std::string& Target, const std::string& Content, const struct stat* Old,
                 const FolderLock& Folder) {
  // A new file gets the permissions of the umask; a replacement stays private until it has the
  // old file's owner and permissions.
  TempFile temp(Target, Old != nullptr ? 0600 : 0666);
  WriteAll(Target, temp.fd(), Content);
  if (Old != nullptr) KeepOwnerAndPermissions(Target, temp.fd(), *Old);
  if (fsync(temp.fd()) != 0) Fail(Target, "cannot flush the temporary file", errno);
  if (temp.Close() != 0) Fail(Target, "cannot close the temporary file", errno);
  if (::rename(temp.path().c_str(), Target.c_str()) != 0) Fail(Target, "cannot rename the temporary file", errno);
  temp.Commit();
  // Make the rename itself durable; the file is already whole either way.
  if (Folder.fd() >= 0) (void)fsync(Folder.fd());
}

} // namespace

namespace ini {
std::chrono::milliseconds SetWriterLockWait(std::chrono::milliseconds Limit) {
  return std::chrono::milliseconds(gLockWaitMs.exchange(Limit.count()));
}
} // namespace ini

TIniFile::TIniFile(std::string FileName) : Name(std::move(FileName)) {}

int32_t TIniFile::ReadInteger(const std::string& Section, const std::string& Key, int32_t Default) const {
  TLockGuard guard(ReadLock);
  if (!Read) Read = ReadValues(LocateFile(Name));
  return Read->Integer(Section, Key).value_or(Default);
}

void TIniFile::WriteInteger(const std::string& Section, const std::string& Key, int32_t Value) {
  if (!ini::IsWritableSection(Section) || !ini::IsWritableKey(Key))
    throw EIniFileException(Name, "invalid section or key name [" + Section + "] " + Key);

  {
    TLockGuard guard(WriterLock());
    // The name is resolved again under the folder lock: another process may have created the
    // file in other letter case, or moved a link, while this one waited.
    std::string path = WriteTarget(Name);
    std::optional<FolderLock> folder;
    for (int attempt = 0;; ++attempt) {
      folder.emplace(path, DirectoryOf(path));
      std::string again = WriteTarget(Name);
      if (again == path) break;
      if (attempt == 3) Fail(path, "the file's name keeps changing", 0);
      folder.reset();
      path = std::move(again);
    }

    Fd file;
    struct stat info {};
    int error = 0;
    const Opened opened = OpenRegular(path, file, info, error);
    if (opened == Opened::Folder) Fail(path, "the name is a folder, not a file", 0);
    if (opened == Opened::Special) Fail(path, "the name is not a regular file", 0);
    if (opened == Opened::Failed) Fail(path, "cannot read the file", error);
    std::string content;
    if (opened == Opened::Regular) {
      CheckWritable(path, info);
      content.reserve(static_cast<std::size_t>(info.st_size));
      error = ReadPieces(file.get(), [&](std::string_view Piece) { content.append(Piece); });
      if (error != 0) Fail(path, "cannot read the file", error);
    }
    RemoveStaleTemporaries(*folder, path);
    ReplaceFile(path, ini::WithValue(content, Section, Key, Value), opened == Opened::Regular ? &info : nullptr,
                *folder);
  }

  TLockGuard guard(ReadLock);
  Read.reset();
}

} // namespace plat
