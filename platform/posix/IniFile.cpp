// The INI file without a profile API: a reader that reads a file once, and a writer that changes
// only the one value it writes, replaces the file atomically (or, where its folder takes no new
// file, writes it in place behind a journal) and takes turns with the writers of other processes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/CriticalSection.h"
#include "vesk/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/IniPath.h"
#include "platform/IniText.h"
#include "platform/posix/IniJournal.h"
#include "platform/posix/IniLocks.h"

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

[[noreturn]] void Fail(const std::string& Path, const std::string& What, int Error) {
  std::string why = What;
  if (Error != 0) why += ": " + std::generic_category().message(Error);
  throw EIniFileException(Path, why);
}

// As many links as the kernel follows in one name.
constexpr int kMaxLinks = 40;

// The file that a write changes. A symbolic link is followed, through any chain of links, to the
// file it leads to, which the write changes, or creates when it is missing, as opening the
// name would: a link is never replaced by a file. So the folder lock and the temporary file
// belong to the folder of that file, where a writer that names the file itself locks as well.
std::string WriteTarget(const std::string& FileName) {
  std::string path = LocateFile(FileName);
  bool followed = false;
  for (int hops = 0;; ++hops) {
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) break;
    if (hops == kMaxLinks) Fail(path, "too many levels of symbolic links", ELOOP);
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) Fail(path, "cannot read the symbolic link", errno);
    if (static_cast<std::size_t>(n) >= target.size()) Fail(path, "cannot read the symbolic link", ENAMETOOLONG);
    target.resize(static_cast<std::size_t>(n));
    path = !target.empty() && target.front() == '/' ? target : DirectoryOf(path) + "/" + target;
    followed = true;
  }
  // One name for the file, however the links spell it: its folder's real path.
  char real[PATH_MAX];
  if (followed && realpath(DirectoryOf(path).c_str(), real) != nullptr) {
    const std::string folder = real;
    path = (folder == "/" ? folder : folder + "/") + BaseOf(path);
  }
  return path;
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

// Reads the open file on to its end, or to Limit bytes, in pieces; the error of a failed read,
// else 0.
template <class Sink> int ReadPieces(int File, Sink&& Take, std::size_t Limit = SIZE_MAX) {
  std::vector<char> buffer(64 * 1024);
  while (Limit > 0) {
    ssize_t n = ::read(File, buffer.data(), std::min(buffer.size(), Limit));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    Take(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    Limit -= static_cast<std::size_t>(n);
  }
  return 0;
}

// Size bytes of the open file from Offset on, fewer at its end; nothing when a read fails.
std::optional<std::string> ReadAt(int File, std::size_t Offset, std::size_t Size) {
  std::string text(Size, '\0');
  std::size_t got = 0;
  while (got < Size) {
    const ssize_t n = ::pread(File, text.data() + got, Size - got, static_cast<off_t>(Offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return text;
}

// Writes all of Data at Offset; the error of a failed write, else 0.
int WriteAt(int File, std::string_view Data, std::size_t Offset) {
  while (!Data.empty()) {
    const ssize_t n = ::pwrite(File, Data.data(), Data.size(), static_cast<off_t>(Offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    Data.remove_prefix(static_cast<std::size_t>(n));
    Offset += static_cast<std::size_t>(n);
  }
  return 0;
}

// The whole journal that a write in place left at the end of the open file of Size bytes, if
// there is one: then the file stands for the content that the journal holds.
std::optional<ini::Journal> WholeJournalOf(int File, std::size_t Size) {
  const std::size_t lastSize = std::min(Size, ini::kJournalEndMax);
  const auto last = ReadAt(File, Size - lastSize, lastSize);
  if (!last || last->size() != lastSize) return std::nullopt;
  const auto span = ini::JournalSpan(*last);
  if (!span || *span > Size) return std::nullopt;
  const auto text = ReadAt(File, Size - *span, *span);
  if (!text || text->size() != *span) return std::nullopt;
  return ini::ReadJournal(*text, Size - *span);
}

// What a reader keeps of the file: its integer values only, never the file's text (but for the
// content of a journal at its end). A file that cannot be read, or not to its end, reads as no
// file. A write in place holds the file's exclusive lock while it changes the file: a reader
// waits for it as long as a writer would wait, and then reads what is there anyway.
std::shared_ptr<const ini::Values> ReadValues(const std::string& Path) {
  auto values = std::make_shared<ini::Values>();
  Fd file;
  struct stat info {};
  int error = 0;
  if (OpenRegular(Path, file, info, error) != Opened::Regular) return values;
  const ini::FileLock lock(file.get(), LOCK_SH, ini::WaitEnd());
  if (fstat(file.get(), &info) != 0) return values;
  const auto journal = WholeJournalOf(file.get(), static_cast<std::size_t>(info.st_size));
  const auto take = [&](std::string_view Piece) { values->Read(Piece); };
  if (ReadPieces(file.get(), take, journal ? journal->Keep : SIZE_MAX) != 0) return std::make_shared<ini::Values>();
  if (journal) values->Read(journal->Tail);
  values->End();
  return values;
}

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
void RemoveStaleTemporaries(const ini::FolderLock& Folder, const std::string& Target) {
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
    if (Handle < 0) Error = errno;
  }
  ~TempFile() {
    if (Handle >= 0) ::close(Handle);
    if (!Committed && Error == 0) ::unlink(Path.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Why no file could be made, else 0.
  int error() const { return Error; }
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
  int Error = 0;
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

// Replaces the file by one of Content through a temporary file beside it. Returns 0 when done,
// and the error when no temporary file could be made there; raises on every other failure.
int ReplaceFile(const std::string& Target, const std::string& Content, const struct stat* Old,
                const ini::FolderLock& Folder) {
  // A new file gets the permissions of the umask; a replacement stays private until it has the
  // old file's owner and permissions.
  TempFile temp(Target, Old != nullptr ? 0600 : 0666);
  if (temp.error() != 0) return temp.error();
  WriteAll(Target, temp.fd(), Content);
  if (Old != nullptr) KeepOwnerAndPermissions(Target, temp.fd(), *Old);
  if (fsync(temp.fd()) != 0) Fail(Target, "cannot flush the temporary file", errno);
  if (temp.Close() != 0) Fail(Target, "cannot close the temporary file", errno);
  if (::rename(temp.path().c_str(), Target.c_str()) != 0) Fail(Target, "cannot rename the temporary file", errno);
  temp.Commit();
  // Make the rename itself durable; the file is already whole either way.
  if (Folder.fd() >= 0) (void)fsync(Folder.fd());
  return 0;
}

int Sync(int File) { return fsync(File) == 0 ? 0 : errno; }

int Truncate(int File, std::size_t Size) { return ftruncate(File, static_cast<off_t>(Size)) == 0 ? 0 : errno; }

// The write of a file whose folder takes no temporary file beside it (a folder that the writer
// may not change, while the file is its to write): the file is changed where it lies, as the
// profile API changes it. Its own bytes change only while a whole journal at its end holds the
// new content (platform/posix/IniJournal.h), so a writer stopped at any moment, by a kill or a
// full disk, leaves a file that reads as the old content or the new one, never as a part of
// either: the next writer finishes or drops what it left. Meanwhile the file's exclusive lock
// keeps readers out. The file keeps its inode, owner and permissions.
void WriteInPlace(const std::string& Target, const struct stat& Seen,
                  const std::function<std::string(std::string_view)>& Change, ini::Clock::time_point Deadline) {
  Fd file(::open(Target.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) Fail(Target, "cannot open the file to write it in place", errno);
  struct stat info {};
  if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_dev != Seen.st_dev ||
      info.st_ino != Seen.st_ino)
    Fail(Target, "the file changed while it was being written", 0);
  const ini::FileLock lock(file.get(), LOCK_EX, Deadline);
  if (lock.got() == ini::Flock::Busy) Fail(Target, "another process keeps the file locked", 0);
  std::string text;
  if (const int e = ReadPieces(file.get(), [&](std::string_view Piece) { text.append(Piece); }); e != 0)
    Fail(Target, "cannot read the file", e);

  // What a writer that was stopped left is finished, or dropped, first.
  const ini::Settled settled = ini::Settle(text);
  const std::string& old = settled.Content;
  if (settled.State != ini::Settled::Left::Nothing) {
    int e = settled.State == ini::Settled::Left::Whole ? WriteAt(file.get(), settled.Pending.Tail, settled.Pending.Keep)
                                                       : 0;
    if (e == 0) e = Sync(file.get());
    if (e == 0) e = Truncate(file.get(), old.size());
    if (e == 0) e = Sync(file.get());
    if (e != 0) Fail(Target, "cannot finish a write in place that was stopped", e);
  }
  const std::string next = Change(old);
  if (next == old) return;

  const std::string journal = ini::JournalFor(old, next);
  if (journal.empty()) Fail(Target, "the change is too large to write in place", 0);
  int e = WriteAt(file.get(), journal, old.size());
  if (e == 0) e = Sync(file.get());
  if (e != 0) {
    (void)Truncate(file.get(), old.size());
    Fail(Target, "cannot write the file in place", e);
  }
  // Every reader takes the new content from here on; what remains puts it in its place and cuts
  // the journal off. Should that fail, the next writer finishes it.
  const std::size_t from = ini::FirstChange(old, next);
  if (WriteAt(file.get(), std::string_view(next).substr(from), from) == 0 && Sync(file.get()) == 0 &&
      Truncate(file.get(), next.size()) == 0)
    (void)Sync(file.get());
}

} // namespace

TIniFile::TIniFile(std::string FileName) : Name(std::move(FileName)) {}

int32_t TIniFile::ReadInteger(const std::string& Section, const std::string& Key, int32_t Default) const {
  TLockGuard guard(ReadLock);
  if (!Read) Read = ReadValues(LocateFile(Name));
  return Read->Integer(Section, Key).value_or(Default);
}

std::string TIniFile::ReadString(const std::string& Section, const std::string& Key, const std::string& Default) const {
  TLockGuard guard(ReadLock);
  if (!Read) Read = ReadValues(LocateFile(Name));
  return Read->Text(Section, Key).value_or(Default);
}

void TIniFile::WriteInteger(const std::string& Section, const std::string& Key, int32_t Value) {
  if (!ini::IsWritableSection(Section) || !ini::IsWritableKey(Key))
    throw EIniFileException(Name, "invalid section or key name [" + Section + "] " + Key);

  {
    const ini::Clock::time_point deadline = ini::WaitEnd();
    const ini::WriterTurn turn(deadline);
    if (!turn.held()) Fail(Name, "the process's other writers kept it waiting too long", 0);
    // The name is resolved again under the folder lock: another process may have created the
    // file in other letter case, or moved a link, while this one waited.
    std::string path = WriteTarget(Name);
    std::optional<ini::FolderLock> folder;
    for (int attempt = 0;; ++attempt) {
      folder.emplace(DirectoryOf(path), deadline);
      if (folder->busy()) Fail(path, "another process keeps the folder locked", 0);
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
    std::string text;
    if (opened == Opened::Regular) {
      CheckWritable(path, info);
      text.reserve(static_cast<std::size_t>(info.st_size));
      error = ReadPieces(file.get(), [&](std::string_view Piece) { text.append(Piece); });
      if (error != 0) Fail(path, "cannot read the file", error);
    }
    RemoveStaleTemporaries(*folder, path);
    // A journal that a stopped write in place left goes with the replaced file.
    const auto change = [&](std::string_view Now) { return ini::WithValue(Now, Section, Key, Value); };
    const int noTemporary =
        ReplaceFile(path, change(ini::Settle(text).Content), opened == Opened::Regular ? &info : nullptr, *folder);
    if (noTemporary != 0) {
      if (opened != Opened::Regular) Fail(path, "cannot create a temporary file in " + DirectoryOf(path), noTemporary);
      WriteInPlace(path, info, change, deadline);
    }
  }

  TLockGuard guard(ReadLock);
  Read.reset();
}

} // namespace plat
