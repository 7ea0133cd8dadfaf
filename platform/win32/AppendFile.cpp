// Through Windows handles that only append, shared for reading, writing and deleting, so that the
// writer's own rotation can rename the file it holds open and a station may remove it. A pipe
// is refused.
#include "platform/AppendFile.h"

#include <windows.h>

#include "platform/win32/SystemError.h"

namespace plat {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE HandleOf(intptr_t Native) { return reinterpret_cast<HANDLE>(Native); }

} // namespace

bool AppendFile::Open(const std::string& Path, std::string& Why) {
  Close();
  // Opened to append only, so that every write lands at the end, whoever else appends to it.
  HANDLE h = CreateFileA(Path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD error = GetLastError();
  // A device that takes no appending (the console) is written as a device is.
  if (h == INVALID_HANDLE_VALUE) {
    h = CreateFileA(Path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_CHAR) {
      CloseHandle(h);
      h = INVALID_HANDLE_VALUE;
    }
  }
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD attributes = GetFileAttributesA(Path.c_str());
    What = attributes == INVALID_FILE_ATTRIBUTES          ? FileKind::None
           : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::Directory
                                                          : FileKind::Regular;
    Why = What == FileKind::Directory ? KindText(What) : SystemErrorText(error);
    return false;
  }
  What = KindOfHandle(h);
  if (What != FileKind::Regular && What != FileKind::CharacterDevice) {
    Why = KindText(What);
    CloseHandle(h);
    return false;
  }
  LARGE_INTEGER size{};
  Native = reinterpret_cast<intptr_t>(h);
  Name = Path;
  Id = IdentityOfHandle(h);
  Bytes = What == FileKind::Regular && GetFileSizeEx(h, &size) != 0 ? static_cast<uint64_t>(size.QuadPart) : 0;
  Tail = false;
  return true;
}

void AppendFile::Close() {
  if (Native == -1) return;
  CloseHandle(HandleOf(Native));
  Native = -1;
  Id = {};
}

bool AppendFile::Append(const char* Data, std::size_t Size, std::string& Why) {
  const HANDLE h = HandleOf(Native);
  std::size_t done = 0;
  DWORD error = ERROR_INVALID_HANDLE;
  while (Native != -1 && done < Size) {
    const std::size_t left = Size - done;
    const DWORD ask = left > 0x10000000 ? 0x10000000 : static_cast<DWORD>(left);
    DWORD n = 0;
    const BOOL ok = WriteFile(h, Data + done, ask, &n, nullptr);
    done += n;
    if (ok != 0 && n > 0) continue;
    error = ok != 0 ? ERROR_DISK_FULL : GetLastError();
    break;
  }
  if (done == Size) {
    Bytes += Size;
    Tail = false;
    return true;
  }
  Why = SystemErrorText(error);
  if (done == 0) return false;
  // A handle that only appends cannot cut back: one that writes, to this same file, does.
  if (What == FileKind::Regular) {
    const HANDLE cut =
        CreateFileA(Name.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER size{};
    LARGE_INTEGER end{};
    bool cutBack = false;
    if (cut != INVALID_HANDLE_VALUE && IdentityOfHandle(cut).SameAs(Id) && GetFileSizeEx(cut, &size) != 0 &&
        static_cast<uint64_t>(size.QuadPart) >= done) {
      end.QuadPart = size.QuadPart - static_cast<LONGLONG>(done);
      cutBack = SetFilePointerEx(cut, end, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(cut) != 0;
    }
    if (cut != INVALID_HANDLE_VALUE) CloseHandle(cut);
    if (cutBack) return false;
  }
  Tail = true;
  return false;
}

bool AppendFile::IsAt(const std::string& Path) const {
  if (!Id.Known) return true;
  const HANDLE h = CreateFileA(Path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // A file removed while it is open stays, waiting for its deletion, and cannot be opened.
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_ACCESS_DENIED;
  }
  const FileIdentity there = IdentityOfHandle(h);
  CloseHandle(h);
  return !there.Known || there.SameAs(Id);
}

} // namespace plat
