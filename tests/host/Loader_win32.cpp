// Windows: LoadLibraryA finds VESK.dll and the runtime DLLs beside this program.
#include "Loader.h"

#include <windows.h>

namespace host {

struct DriverLibrary::Handle {
  HMODULE Module = nullptr;
  std::string Description;
};

DriverLibrary::DriverLibrary() : Lib(std::make_unique<Handle>()) {
  Lib->Module = LoadLibraryA("VESK.dll");
  if (Lib->Module) {
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(Lib->Module, path, MAX_PATH);
    Lib->Description.assign(path, n);
  } else {
    Lib->Description = "LoadLibraryA(\"VESK.dll\") failed, error " + std::to_string(GetLastError());
  }
}

DriverLibrary::~DriverLibrary() {
  if (Lib->Module) FreeLibrary(Lib->Module);
}

bool DriverLibrary::Loaded() const { return Lib->Module != nullptr; }

const std::string& DriverLibrary::Description() const { return Lib->Description; }

ExportProc DriverLibrary::Find(const char* Name) const {
  if (!Lib->Module) return nullptr;
  // Through the generic function type, which every function pointer converts to cleanly.
  return reinterpret_cast<ExportProc>(reinterpret_cast<void (*)()>(GetProcAddress(Lib->Module, Name)));
}

} // namespace host
