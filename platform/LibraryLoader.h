// A shared library loaded at run time, with its exported routines looked up by name: dlopen on
// POSIX, LoadLibraryA on Windows. Host programs load the driver through it, as a host does.
#pragma once

#include <string>

namespace plat {

// Any exported routine, before it is cast to its real type.
using ExportProc = void (*)();

class TLibrary {
public:
  // Loads the library. A bare file name is looked for in the program's own directory first,
  // then where the platform looks for libraries. Raises Exception with the loader's reason when
  // the library cannot be loaded.
  explicit TLibrary(const std::string& FileName);
  ~TLibrary(); // unloads it
  TLibrary(const TLibrary&) = delete;
  TLibrary& operator=(const TLibrary&) = delete;

  // The exported routine of that name, or null.
  ExportProc Find(const char* Name) const;
  // The file as it was loaded (with the program's directory when it was found there).
  const std::string& FileName() const { return Name; }

private:
  void* Handle;
  std::string Name;
};

// The driver library's file name on this platform: "VESK.dll", or the so-name "libVESK.so.2",
// which a system that runs programs has without the development link libVESK.so.
const char* DriverLibraryFileName();

// The file that this code was loaded from: the library that it is linked into, or the program;
// empty when it cannot be told.
std::string ThisModuleFileName();

} // namespace plat
