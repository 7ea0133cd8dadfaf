/*
 * Tells what stands at a path and whether two paths name one file, and renames or removes files.
 * Identity comes from an open handle; when neither path yields one, the names are compared
 * instead, links resolved and made absolute. A failed lookup gives an empty entry or the path
 * unchanged, while a failed rename or removal puts the system's text in Why.
 */
#include "platform/FileEntries.h"

#include <windows.h>

#include <vector>

#include "platform/win32/SystemError.h"

namespace plat {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A handle to what stands at Path, for its attributes only (a folder too), a link followed.
HANDLE Look(const std::string& Path) {
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder could not be opened.
  return CreateFileA(Path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
}

// The name made whole: absolute, without "." and "..", backslashes.
std::string WholeName(const std::string& Path) {
  std::vector<char> buf(MAX_PATH);
  for (int tries = 0; tries < 2; ++tries) {
    const DWORD n = GetFullPathNameA(Path.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    if (n == 0) return Path;
    // On success n leaves out the terminator, otherwise it is the size needed with it: a name of
    // 300 characters gives 301, the buffer grows to 302, and the second try returns 300.
    if (n < buf.size()) return std::string(buf.data(), n);
    buf.resize(n + 1);
  }
  return Path;
}

} // namespace

FileEntry EntryAt(const std::string& Path) {
  const HANDLE h = Look(Path);
  if (h == INVALID_HANDLE_VALUE) return {};
  FileEntry entry;
  entry.Kind = KindOfHandle(h);
  entry.Id = IdentityOfHandle(h);
  LARGE_INTEGER size{};
  if (entry.Kind == FileKind::Regular && GetFileSizeEx(h, &size) != 0)
    entry.Size = static_cast<uint64_t>(size.QuadPart);
  CloseHandle(h);
  return entry;
}

// Opens no handle, so Id stays unset; whatever is not a directory counts as regular.
FileEntry KindAndSizeAt(const std::string& Path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (GetFileAttributesExA(Path.c_str(), GetFileExInfoStandard, &data) == 0) return {};
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {FileKind::Directory, 0, {}};
  // Widened before the shift, or the high half would be lost: high 1 and low 5 make 4294967301.
  return {FileKind::Regular, uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow, {}};
}

std::string LinkedPath(const std::string& Path) {
  const DWORD attributes = GetFileAttributesA(Path.c_str());
  // Only the last part of the path is looked at: a link among its parent folders leaves the path
  // as it is.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return Path;
  // Looked up where it is: the call is not on every Windows this library loads on.
  using FinalName = DWORD(WINAPI*)(HANDLE, LPSTR, DWORD, DWORD);
  const auto finalName = reinterpret_cast<FinalName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleA")));
  if (finalName == nullptr) return Path;
  const HANDLE h = Look(Path);
  if (h == INVALID_HANDLE_VALUE) return Path;
  std::vector<char> buf(MAX_PATH);
  DWORD n = finalName(h, buf.data(), static_cast<DWORD>(buf.size()), 0);
  if (n >= buf.size()) {
    buf.resize(n + 1);
    n = finalName(h, buf.data(), static_cast<DWORD>(buf.size()), 0);
  }
  CloseHandle(h);
  if (n == 0 || n >= buf.size()) return Path;
  std::string name(buf.data(), n);
  // Tested before the shorter prefix, which matches too: \\?\UNC\server\share becomes
  // \\server\share, not UNC\server\share.
  if (name.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + name.substr(8);
  if (name.rfind("\\\\?\\", 0) == 0) return name.substr(4);
  return name;
}

bool NamesOneFile(const std::string& A, const std::string& B) {
  if (A == B) return true;
  const FileEntry a = EntryAt(A);
  const FileEntry b = EntryAt(B);
  if (a.Id.Known || b.Id.Known) return a.Id.SameAs(b.Id);
  return lstrcmpiA(WholeName(LinkedPath(A)).c_str(), WholeName(LinkedPath(B)).c_str()) == 0;
}

bool RenameFile(const std::string& From, const std::string& To, std::string& Why) {
  // Replaces a file already at To; a move to another volume fails, as copying is not allowed for.
  if (MoveFileExA(From.c_str(), To.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return true;
  Why = SystemErrorText(GetLastError());
  return false;
}

bool RemoveFile(const std::string& Path, std::string& Why) {
  if (DeleteFileA(Path.c_str()) != 0) return true;
  const DWORD error = GetLastError();
  // A file already gone counts as removed.
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
  Why = SystemErrorText(error);
  return false;
}

} // namespace plat
