/*
 * Points WINDIR at a fresh temporary directory for the object's lifetime and writes a small INI
 * file there. Each write adds its pair to a list and rewrites the whole file from it, so earlier
 * keys stay. WINDIR belongs to the whole process, so objects that overlap must go away in reverse
 * order.
 */
#include "ModeFile.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace host {

struct StoredModeFile::State {
  std::string Directory;
  std::string Path;
  bool HadWindir = false;
  std::string OldWindir;
  std::vector<std::pair<std::string, std::string>> Keys;
};

StoredModeFile::StoredModeFile() : S(std::make_unique<State>()) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vesk-host-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  // mkdtemp replaces the XXXXXX in place, so it needs a writable, terminated buffer.
  name.push_back('\0');
  if (mkdtemp(name.data())) S->Directory = name.data();
  S->Path = S->Directory + "/cnf.INI";
  if (const char* old = std::getenv("WINDIR")) {
    S->HadWindir = true;
    S->OldWindir = old;
  }
  setenv("WINDIR", S->Directory.c_str(), 1);
}

StoredModeFile::~StoredModeFile() {
  if (S->HadWindir)
    setenv("WINDIR", S->OldWindir.c_str(), 1);
  else
    unsetenv("WINDIR");
  std::remove(S->Path.c_str());
  // rmdir takes only an empty directory, so the file goes first.
  if (!S->Directory.empty()) rmdir(S->Directory.c_str());
}

bool StoredModeFile::Write(const char* Key, const char* Value) {
  if (S->Directory.empty()) return false;
  S->Keys.emplace_back(Key, Value);
  std::FILE* f = std::fopen(S->Path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fputs("[VESK]\n", f) >= 0;
  for (const auto& [key, value] : S->Keys) ok = ok && std::fprintf(f, "%s=%s\n", key.c_str(), value.c_str()) > 0;
  // Buffered bytes may fail only at fclose, which runs even when ok is already false.
  return std::fclose(f) == 0 && ok;
}

const std::string& StoredModeFile::Path() const { return S->Path; }

} // namespace host
