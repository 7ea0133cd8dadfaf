// Output files through descriptors: opened non-blocking, so that neither a FIFO without a reader
// nor a device that waits for a carrier can hold the open up, then made blocking for the writes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/OutputFile.h"

namespace plat {
namespace {

FileIdentity IdentityOfDescriptor(int Fd) {
  struct stat st {};
  if (fstat(Fd, &st) != 0) return {};
  return {true, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

const char* KindOf(const struct stat& St) {
  if (S_ISREG(St.st_mode)) return nullptr;
  if (S_ISFIFO(St.st_mode)) return "a FIFO";
  if (S_ISSOCK(St.st_mode)) return "a socket";
  if (S_ISDIR(St.st_mode)) return "a directory";
  return "a device";
}

std::string Reason(int Error) {
  if (Error == ENXIO) return "nothing reads from it";
  return std::strerror(Error);
}

} // namespace

FileIdentity IdentityOf(ConsoleStream Stream) {
  return IdentityOfDescriptor(Stream == ConsoleStream::Output ? STDOUT_FILENO : STDERR_FILENO);
}

OutputFile::~OutputFile() {
  if (Native < 0) return;
  close(static_cast<int>(Native));
  if (Created) unlink(Name.c_str());
}

bool OutputFile::Open(const std::string& Path, std::string& Error) {
  constexpr int kFlags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  Name = Path;
  int fd = open(Path.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT) {
    fd = open(Path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    Created = fd >= 0;
    // Made meanwhile by another, or a link to a file still to be made.
    if (fd < 0 && errno == EEXIST) fd = open(Path.c_str(), kFlags | O_CREAT, 0666);
  }
  if (fd < 0) {
    Error = Reason(errno);
    struct stat st {};
    if (stat(Path.c_str(), &st) == 0) Irregular = KindOf(st); // what stands there, for the message
    return false;
  }
  Native = fd;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    Error = Reason(errno);
    return false;
  }
  Id = IdentityOfDescriptor(fd);
  struct stat st {};
  if (fstat(fd, &st) == 0) Irregular = KindOf(st);
  return true;
}

std::FILE* OutputFile::Start(std::string& Error) {
  const int fd = static_cast<int>(Native);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0)) {
    Error = Reason(fd < 0 ? EBADF : errno);
    return nullptr;
  }
  std::FILE* stream = fdopen(fd, "w");
  if (stream == nullptr) {
    Error = Reason(errno);
    return nullptr;
  }
  Native = -1; // the stream's now
  return stream;
}

} // namespace plat
