/*
 * Moves the real cnf.INI out of the way: its bytes are kept in memory, the file is deleted, and
 * the destructor removes what the check wrote before putting the bytes back. The all-null profile
 * call comes before each deletion, so that no cached copy outlives the file.
 */
#include "ModeFile.h"

#include <windows.h>

#include <fstream>
#include <iterator>

namespace host {

struct StoredModeFile::State {
  std::string Path;
  // Tells an empty file, which is written back, from an absent one.
  bool Had = false;
  std::string Saved;
};

StoredModeFile::StoredModeFile() : S(std::make_unique<State>()) {
  char dir[MAX_PATH] = {};
  UINT n = GetWindowsDirectoryA(dir, MAX_PATH);
  S->Path = std::string(dir, n) + "\\cnf.INI";
  std::ifstream in(S->Path, std::ios::binary);
  if (in) {
    S->Had = true;
    S->Saved.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The file must be closed here, or the deletion below would fail.
    in.close();
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, S->Path.c_str()); // drop any cached copy
    DeleteFileA(S->Path.c_str());
  }
}

StoredModeFile::~StoredModeFile() {
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, S->Path.c_str()); // flush before removing
  DeleteFileA(S->Path.c_str());
  if (S->Had) {
    std::ofstream out(S->Path, std::ios::binary | std::ios::trunc);
    out << S->Saved;
  }
}

bool StoredModeFile::Write(const char* Key, const char* Value) {
  if (!WritePrivateProfileStringA("VESK", Key, Value, S->Path.c_str())) return false;
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, S->Path.c_str()); // on disk now; its result says nothing
  return true;
}

const std::string& StoredModeFile::Path() const { return S->Path; }

} // namespace host
