#include "platform/LibraryLoader.h"

#include <dlfcn.h>

#include "platform/Exception.h"

namespace plat {

TLibrary::TLibrary(const std::string& FileName)
    : Handle(dlopen(FileName.c_str(), RTLD_NOW | RTLD_LOCAL)), Name(FileName) {
  if (!Handle) {
    const char* why = dlerror();
    throw Exception("cannot load " + FileName + ": " + (why ? why : "unknown reason"));
  }
}

TLibrary::~TLibrary() { dlclose(Handle); }

ExportProc TLibrary::Find(const char* ExportName) const {
  return reinterpret_cast<ExportProc>(dlsym(Handle, ExportName));
}

const char* DriverLibraryFileName() { return "libVESK.so"; }

} // namespace plat
