// Input files through Windows handles, opened with every kind of sharing: the writer may go on
// writing, rename the file (a rotation) and remove it while it is open here.
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "platform/InputFile.h"

namespace plat {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool InfoOf(HANDLE H, FileIdentity& Id, uint64_t& Size) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(H, &info) == 0 || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return false;
  Id = {true, info.dwVolumeSerialNumber, uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
  Size = uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
  return true;
}

// Why a file cannot be opened, in the C library's words as the POSIX side says it (a tool's message
// reads the same on both), the error's number for the rest.
std::string OpenFailure(DWORD Error) {
  switch (Error) {
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
    return std::strerror(ENOENT);
  case ERROR_ACCESS_DENIED:
  case ERROR_SHARING_VIOLATION:
    return std::strerror(EACCES);
  default:
    return "error " + std::to_string(Error);
  }
}

} // namespace

bool InputFile::Open(const std::string& Path, std::string& Error) {
  Close();
  const HANDLE h =
      CreateFileA(Path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    Error = OpenFailure(GetLastError());
    return false;
  }
  uint64_t size = 0;
  if (GetFileType(h) != FILE_TYPE_DISK || !InfoOf(h, Id, size)) {
    Error = "not a regular file";
    CloseHandle(h);
    Id = {};
    return false;
  }
  Native = reinterpret_cast<intptr_t>(h);
  return true;
}

void InputFile::Close() {
  Next = 0;
  if (Native == -1) return;
  CloseHandle(reinterpret_cast<HANDLE>(Native));
  Native = -1;
  Id = {};
}

int64_t InputFile::Size() const {
  LARGE_INTEGER size{};
  if (Native == -1 || GetFileSizeEx(reinterpret_cast<HANDLE>(Native), &size) == 0) return -1;
  return static_cast<int64_t>(size.QuadPart);
}

bool InputFile::Removed() const {
  FILE_STANDARD_INFO info{};
  return Native != -1 &&
         GetFileInformationByHandleEx(reinterpret_cast<HANDLE>(Native), FileStandardInfo, &info, sizeof info) != 0 &&
         info.DeletePending != FALSE;
}

int64_t InputFile::ReadAt(uint64_t Offset, char* Buffer, std::size_t Count) const {
  if (Native == -1) return -1;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(Offset);
  at.OffsetHigh = static_cast<DWORD>(Offset >> 32);
  const DWORD want = Count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(Count);
  DWORD got = 0;
  if (ReadFile(reinterpret_cast<HANDLE>(Native), Buffer, want, &got, &at) != 0) return got;
  return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

bool LookAt(const std::string& Path, FileIdentity& Id, uint64_t& Size) {
  // No access asked: only the file's facts, which no writer's sharing can refuse.
  const HANDLE h = CreateFileA(Path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool known = GetFileType(h) == FILE_TYPE_DISK && InfoOf(h, Id, Size);
  CloseHandle(h);
  return known;
}

} // namespace plat
