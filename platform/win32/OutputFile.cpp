// Output files through Windows handles: opened with every kind of sharing (the program's own
// other outputs may be the same file, which it must be able to tell first), compared by the
// volume and the file index.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <string>

#include "platform/OutputFile.h"

namespace plat {
namespace {

FileIdentity IdentityOfHandle(HANDLE H) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (H == nullptr || H == INVALID_HANDLE_VALUE || GetFileInformationByHandle(H, &info) == 0) return {};
  return {true, info.dwVolumeSerialNumber, uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
}

std::string Reason(DWORD Error) { return "error " + std::to_string(Error); }

} // namespace

FileIdentity IdentityOf(ConsoleStream Stream) {
  return IdentityOfHandle(GetStdHandle(Stream == ConsoleStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE));
}

OutputFile::~OutputFile() {
  if (Native == -1) return;
  CloseHandle(reinterpret_cast<HANDLE>(Native));
  if (Created) DeleteFileA(Name.c_str());
}

bool OutputFile::Open(const std::string& Path, std::string& Error) {
  Name = Path;
  const HANDLE h = CreateFileA(Path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    Error = Reason(GetLastError());
    return false;
  }
  Created = GetLastError() != ERROR_ALREADY_EXISTS;
  Native = reinterpret_cast<intptr_t>(h);
  Id = IdentityOfHandle(h);
  Irregular = GetFileType(h) == FILE_TYPE_DISK ? nullptr : GetFileType(h) == FILE_TYPE_PIPE ? "a pipe" : "a device";
  return true;
}

std::FILE* OutputFile::Start(std::string& Error) {
  const HANDLE h = reinterpret_cast<HANDLE>(Native);
  if (GetFileType(h) == FILE_TYPE_DISK && SetEndOfFile(h) == 0) {
    Error = Reason(GetLastError());
    return nullptr;
  }
  const int fd = _open_osfhandle(Native, _O_WRONLY | _O_TEXT);
  if (fd < 0) {
    Error = "cannot write to it";
    return nullptr;
  }
  std::FILE* stream = _fdopen(fd, "w");
  if (stream == nullptr) {
    Error = "cannot write to it";
    _close(fd); // the handle with it
    Native = -1;
    Created = false;
    return nullptr;
  }
  Native = -1; // the stream's now
  return stream;
}

} // namespace plat
