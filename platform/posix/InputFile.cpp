// Input files through descriptors, opened non-blocking so that a FIFO in the file's place cannot
// hold the open up (it is refused as no regular file).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/InputFile.h"

namespace plat {

bool InputFile::Open(const std::string& Path, std::string& Error) {
  Close();
  // O_NOCTTY keeps a terminal at the path from becoming the controlling one; O_CLOEXEC keeps the
  // descriptor out of programs started later.
  const int fd = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    Error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  // Checked on the descriptor, not the path, so the file judged is the one that was opened.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    Error = "not a regular file";
    close(fd);
    return false;
  }
  // Set only after the checks, so a failed Open leaves the object closed.
  Native = fd;
  Id = {true, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

void InputFile::Close() {
  // Reset before the early return, so it happens on a closed object too.
  Next = 0;
  if (Native == -1) return;
  close(static_cast<int>(Native));
  Native = -1;
  Id = {};
}

int64_t InputFile::Size() const {
  struct stat st {};
  if (Native == -1 || fstat(static_cast<int>(Native), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

// A link count of 0 means the last name is gone while the descriptor still holds the data; a
// renamed file does not count.
bool InputFile::Removed() const {
  struct stat st {};
  return Native != -1 && fstat(static_cast<int>(Native), &st) == 0 && st.st_nlink == 0;
}

// pread leaves the descriptor's own position alone. The result may be less than Count, and is 0 at
// the end of the file.
int64_t InputFile::ReadAt(uint64_t Offset, char* Buffer, std::size_t Count) const {
  if (Native == -1) return -1;
  for (;;) {
    const ssize_t n = pread(static_cast<int>(Native), Buffer, Count, static_cast<off_t>(Offset));
    if (n >= 0) return static_cast<int64_t>(n);
    if (errno != EINTR) return -1;
  }
}

bool LookAt(const std::string& Path, FileIdentity& Id, uint64_t& Size) {
  struct stat st {};
  if (stat(Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  Id = {true, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  Size = static_cast<uint64_t>(st.st_size);
  return true;
}

} // namespace plat
