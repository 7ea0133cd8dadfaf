/*
 * Answers with WINDIR, or with the current directory when that is unset or empty.
 */
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/WindowsDirectory.h"

namespace plat {

uint32_t GetWindowsDirectoryA(char* Buffer, uint32_t Size) {
  std::string dir;
  const char* env = std::getenv("WINDIR");
  if (env != nullptr && *env != '\0') {
    dir = env;
  } else {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return 0;
    dir = cwd;
  }
  // Too small a buffer stays untouched and the size needed comes back, terminator included: 10
  // characters give 11 here, but 10 on success.
  if (dir.size() + 1 > Size) return static_cast<uint32_t>(dir.size() + 1);
  std::memcpy(Buffer, dir.c_str(), dir.size() + 1);
  return static_cast<uint32_t>(dir.size());
}

} // namespace plat
