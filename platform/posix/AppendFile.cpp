// Through descriptors opened non-blocking, and kept so: neither the open nor a write waits for
// a reader or a device. A FIFO and a socket are refused, so no write can raise SIGPIPE.
#include "platform/AppendFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/FileStat.h"

namespace plat {
namespace {

std::string Reason(int Error) {
  if (Error == EAGAIN || Error == EWOULDBLOCK) return "it takes nothing now";
  if (Error == ENXIO) return "nothing reads from it";
  return std::strerror(Error);
}

} // namespace

bool AppendFile::Open(const std::string& Path, std::string& Why) {
  Close();
  const int fd = open(Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int error = errno;
    struct stat st {};
    What = stat(Path.c_str(), &st) == 0 ? KindOf(st.st_mode) : FileKind::None;
    Why = What == FileKind::None || What == FileKind::Regular ? Reason(error)
                                                              : std::string(KindText(What)) + ", " + Reason(error);
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    Why = Reason(errno);
    close(fd);
    What = FileKind::None;
    return false;
  }
  What = KindOf(st.st_mode);
  if (What != FileKind::Regular && What != FileKind::CharacterDevice) {
    Why = KindText(What);
    close(fd);
    return false;
  }
  Native = fd;
  Id = IdentityOf(st);
  Bytes = What == FileKind::Regular ? static_cast<uint64_t>(st.st_size) : 0;
  Tail = false;
  return true;
}

void AppendFile::Close() {
  if (Native == -1) return;
  close(static_cast<int>(Native));
  Native = -1;
  Id = {};
}

bool AppendFile::Append(const char* Data, std::size_t Size, std::string& Why) {
  const int fd = static_cast<int>(Native);
  if (fd < 0) {
    Why = Reason(EBADF);
    return false;
  }
  std::size_t done = 0;
  int error = 0;
  while (done < Size) {
    const ssize_t n = write(fd, Data + done, Size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    error = n < 0 ? errno : ENOSPC;
    break;
  }
  if (done == Size) {
    Bytes += Size;
    Tail = false;
    return true;
  }
  Why = Reason(error);
  if (done == 0) return false;
  // The end of the file is where this write ended (the descriptor appends): cut it back there.
  struct stat st {};
  if (What == FileKind::Regular && fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) >= done &&
      ftruncate(fd, st.st_size - static_cast<off_t>(done)) == 0)
    return false;
  Tail = true;
  return false;
}

bool AppendFile::IsAt(const std::string& Path) const {
  if (!Id.Known) return true;
  struct stat st {};
  if (stat(Path.c_str(), &st) != 0) return errno != ENOENT && errno != ENOTDIR;
  return IdentityOf(st).SameAs(Id);
}

} // namespace plat
