// The shipped library, loaded the way a host loads it: by file name, at run time, with the
// factories looked up by their exported names.
#pragma once

#include <memory>
#include <string>

namespace host {

// Any exported routine, before it is cast to its real type.
using ExportProc = void (*)();

class DriverLibrary {
public:
  // Loads VESK.dll (Windows) or libVESK.so from this program's directory (elsewhere).
  DriverLibrary();
  ~DriverLibrary(); // unloads it
  DriverLibrary(const DriverLibrary&) = delete;
  DriverLibrary& operator=(const DriverLibrary&) = delete;

  bool Loaded() const;
  // Which file was loaded, or why loading failed.
  const std::string& Description() const;
  // The exported routine of that name, or null.
  ExportProc Find(const char* Name) const;

private:
  struct Handle;
  std::unique_ptr<Handle> Lib;
};

} // namespace host
