/*
 * Gives each file kind a noun phrase for use inside a message, as a string literal nobody has to
 * free.
 */
#include "platform/FileKind.h"

namespace plat {

const char* KindText(FileKind Kind) {
  switch (Kind) {
  case FileKind::None:
    return "nothing";
  case FileKind::Regular:
    return "a regular file";
  case FileKind::Directory:
    return "a folder";
  case FileKind::CharacterDevice:
    return "a character device";
  case FileKind::BlockDevice:
    return "a block device";
  case FileKind::Fifo:
    return "a FIFO or pipe";
  case FileKind::Socket:
    return "a socket";
  case FileKind::Other:
    break;
  }
  // Reached by Other and by a value outside the enumeration.
  return "neither a file nor a device";
}

} // namespace plat
