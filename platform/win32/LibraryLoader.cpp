/*
 * Loads a DLL for the lifetime of one object, looks up its exports by name, and finds the path of
 * the module this code is linked into. A failed load throws with the system's error text, so the
 * destructor only ever frees a library that was loaded.
 */
#include "platform/LibraryLoader.h"

#include <windows.h>

#include "vesk/Exceptions.h"

namespace plat {
namespace {

std::string LastErrorText() {
  // Taken before any other call can overwrite the thread's last error.
  const DWORD code = GetLastError();
  char* text = nullptr;
  const DWORD n =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string s = n && text ? std::string(text, n) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

} // namespace

TLibrary::TLibrary(const std::string& FileName) : Handle(LoadLibraryA(FileName.c_str())), Name(FileName) {
  if (!Handle) throw Exception("cannot load " + FileName + ": " + LastErrorText());
}

TLibrary::~TLibrary() { FreeLibrary(static_cast<HMODULE>(Handle)); }

ExportProc TLibrary::Find(const char* ExportName) const {
  return reinterpret_cast<ExportProc>(GetProcAddress(static_cast<HMODULE>(Handle), ExportName));
}

const char* DriverLibraryFileName() { return "VESK.dll"; }

std::string ThisModuleFileName() {
  HMODULE module = nullptr;
  // The function's own address selects the module, so code inside a DLL gets the DLL's path rather
  // than the executable's.
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&ThisModuleFileName), &module))
    return {};
  char path[MAX_PATH + 1] = {};
  const DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
  // A filled buffer may hold a cut path, so it counts as failure.
  return n == 0 || n >= MAX_PATH ? std::string() : std::string(path, n);
}

} // namespace plat
