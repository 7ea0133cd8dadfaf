// The driver's mode file, cnf.INI in the Windows directory, held for the length of one check:
// the check starts from a file with nothing in it, and whatever was there before comes back
// when the object goes away.
//
// Windows: the real Windows directory and the real profile API. Elsewhere: a fresh temporary
// directory given to the library as WINDIR, the file written by hand.
#pragma once

#include <memory>
#include <string>

namespace host {

class StoredModeFile {
public:
  StoredModeFile();
  ~StoredModeFile();
  StoredModeFile(const StoredModeFile&) = delete;
  StoredModeFile& operator=(const StoredModeFile&) = delete;

  // Stores Key=Value in section VESK; false when the file could not be written.
  bool Write(const char* Key, const char* Value);
  const std::string& Path() const;

private:
  struct State;
  std::unique_ptr<State> S;
};

} // namespace host
