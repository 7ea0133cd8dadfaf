#include "platform/LibraryLoader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "vesk/Exceptions.h"
#include "vesk/Version.h"

namespace plat {
namespace {

// The directory of the running program, or "" when it cannot be told.
std::string ProgramDirectory() {
  char path[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  const std::string full(path, static_cast<std::size_t>(n));
  const std::size_t slash = full.rfind('/');
  return slash == std::string::npos ? std::string() : full.substr(0, slash);
}

// A bare file name is looked for next to the program first, as Windows does. The program's own
// run path would not do: under a sanitizer, dlopen is called from the sanitizer's runtime.
std::string Resolve(const std::string& FileName) {
  if (FileName.find('/') != std::string::npos) return FileName;
  const std::string dir = ProgramDirectory();
  if (!dir.empty()) {
    const std::string beside = dir + "/" + FileName;
    if (access(beside.c_str(), F_OK) == 0) return beside;
  }
  return FileName;
}

} // namespace

TLibrary::TLibrary(const std::string& FileName) : Handle(nullptr), Name(Resolve(FileName)) {
  Handle = dlopen(Name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!Handle) {
    const char* why = dlerror();
    throw Exception("cannot load " + FileName + ": " + (why ? why : "unknown reason"));
  }
}

TLibrary::~TLibrary() { dlclose(Handle); }

ExportProc TLibrary::Find(const char* ExportName) const {
  return reinterpret_cast<ExportProc>(dlsym(Handle, ExportName));
}

#define VESK_SONAME_TEXT(major) "libVESK.so." #major
#define VESK_SONAME(major) VESK_SONAME_TEXT(major)
const char* DriverLibraryFileName() { return VESK_SONAME(VESK_VERSION_MAJOR); }

std::string ThisModuleFileName() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ThisModuleFileName), &info) == 0 || info.dli_fname == nullptr) return {};
  char real[PATH_MAX];
  return realpath(info.dli_fname, real) != nullptr ? std::string(real) : std::string(info.dli_fname);
}

} // namespace plat
