// The INI file of the platform: read an integer with a default, write an integer.
//
// Win32: the profile API. Elsewhere: our own reader and writer, which keep every other line of
// the file as it was, write through a temporary file and an atomic rename, and serialise the
// writers of the process. A backslash in the name stands for the path separator, and a name
// without a directory lives in the Windows directory, as with the profile API.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

class TIniFile {
public:
  explicit TIniFile(std::string FileName);

  // A missing file, section or key, or a value that is not an integer, reads as Default.
  int32_t ReadInteger(const std::string& Section, const std::string& Key, int32_t Default) const;

  // Raises EIniFileException when the file cannot be written.
  void WriteInteger(const std::string& Section, const std::string& Key, int32_t Value);

  const std::string& FileName() const { return Name; }

private:
  std::string Name;
};

// The integer of an INI value: surrounding blanks skipped, an optional sign, then decimal digits
// or a hex number written $1F or 0x1F; the whole value must be that and fit 32 bits.
bool ParseIniInteger(const std::string& Text, int32_t& Value);

} // namespace plat
