// What a POSIX stat says, in the platform's own terms.
#pragma once

#include <sys/stat.h>

#include "platform/FileIdentity.h"
#include "platform/FileKind.h"

namespace plat {

// A symbolic link's own mode, as lstat gives it, comes out as Other.
inline FileKind KindOf(mode_t Mode) {
  if (S_ISREG(Mode)) return FileKind::Regular;
  if (S_ISDIR(Mode)) return FileKind::Directory;
  if (S_ISCHR(Mode)) return FileKind::CharacterDevice;
  if (S_ISBLK(Mode)) return FileKind::BlockDevice;
  if (S_ISFIFO(Mode)) return FileKind::Fifo;
  if (S_ISSOCK(Mode)) return FileKind::Socket;
  return FileKind::Other;
}

// Device and inode belong together: an inode number is unique only within its device.
inline FileIdentity IdentityOf(const struct stat& St) {
  return {true, static_cast<uint64_t>(St.st_dev), static_cast<uint64_t>(St.st_ino)};
}

} // namespace plat
