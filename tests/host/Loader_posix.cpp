// POSIX: dlopen of libVESK.so from the directory this program was started from.
#include "Loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace host {

namespace {

// Cuts the link target at its last slash, so /opt/t/host gives /opt/t.
std::string ProgramDirectory() {
  char path[PATH_MAX] = {};
  // readlink adds no terminating null, so n is the only length used; 0 or -1 falls back to the
  // current directory.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string full(path, static_cast<std::size_t>(n));
  auto slash = full.rfind('/');
  return slash == std::string::npos ? std::string(".") : full.substr(0, slash);
}

} // namespace

struct DriverLibrary::Handle {
  void* Module = nullptr;
  std::string Description;
};

DriverLibrary::DriverLibrary() : Lib(std::make_unique<Handle>()) {
  std::string path = ProgramDirectory() + "/libVESK.so";
  // RTLD_NOW makes an unresolved symbol fail here, where the reason is kept, and not at a later
  // call.
  Lib->Module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (Lib->Module) {
    Lib->Description = path;
  } else {
    // dlerror may return null, which must not reach the string concatenation.
    const char* why = dlerror();
    Lib->Description = "dlopen(" + path + ") failed: " + (why ? why : "unknown error");
  }
}

DriverLibrary::~DriverLibrary() {
  // Pointers obtained from Find must not be called after this.
  if (Lib->Module) dlclose(Lib->Module);
}

bool DriverLibrary::Loaded() const { return Lib->Module != nullptr; }

const std::string& DriverLibrary::Description() const { return Lib->Description; }

ExportProc DriverLibrary::Find(const char* Name) const {
  if (!Lib->Module) return nullptr;
  return reinterpret_cast<ExportProc>(dlsym(Lib->Module, Name));
}

} // namespace host
