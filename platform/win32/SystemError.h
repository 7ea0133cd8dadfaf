// What Win32 says of a file and of its errors, in the platform's own terms.
//
// An error as the trace's messages say it: a few words for the errors a file meets, and the
// number always (the system's own texts are in the station's language and code page).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/FileIdentity.h"
#include "platform/FileKind.h"

namespace plat {

inline std::string SystemErrorText(DWORD Error) {
  const char* words = nullptr;
  switch (Error) {
  case ERROR_FILE_NOT_FOUND:
    words = "no such file";
    break;
  case ERROR_PATH_NOT_FOUND:
    words = "no such folder";
    break;
  case ERROR_ACCESS_DENIED:
    words = "access denied";
    break;
  case ERROR_SHARING_VIOLATION:
    words = "in use by another program";
    break;
  case ERROR_LOCK_VIOLATION:
    words = "locked by another program";
    break;
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL:
    words = "the disk is full";
    break;
  case ERROR_INVALID_NAME:
    words = "not a valid name";
    break;
  case ERROR_FILENAME_EXCED_RANGE:
    words = "the name is too long";
    break;
  case ERROR_ALREADY_EXISTS:
  case ERROR_FILE_EXISTS:
    words = "a file stands there";
    break;
  case ERROR_DIR_NOT_EMPTY:
    words = "the folder is not empty";
    break;
  case ERROR_WRITE_PROTECT:
    words = "the medium is write-protected";
    break;
  default:
    break;
  }
  const std::string number = "error " + std::to_string(Error);
  return words != nullptr ? std::string(words) + " (" + number + ")" : number;
}

// What a handle is: a file on a disk, a character device (NUL, CON, a serial port), a pipe.
inline FileKind KindOfHandle(HANDLE H) {
  switch (GetFileType(H)) {
  case FILE_TYPE_DISK: {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(H, &info) != 0 && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return FileKind::Directory;
    return FileKind::Regular;
  }
  case FILE_TYPE_CHAR:
    return FileKind::CharacterDevice;
  case FILE_TYPE_PIPE:
    return FileKind::Fifo;
  default:
    return FileKind::Other;
  }
}

inline FileIdentity IdentityOfHandle(HANDLE H) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(H) != FILE_TYPE_DISK || GetFileInformationByHandle(H, &info) == 0) return {};
  return {true, info.dwVolumeSerialNumber, uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
}

} // namespace plat
