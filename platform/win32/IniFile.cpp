// The INI file through the profile API. The value is read as text and parsed here, so that a value
// that is not an integer reads as the default, and the name goes to the API as it is: the API
// itself puts a name without a directory into the Windows directory.
#include <windows.h>

#include <utility>
#include <vector>

#include "vesk/Exceptions.h"
#include "platform/IniFile.h"

namespace plat {

TIniFile::TIniFile(std::string FileName) : Name(std::move(FileName)) {}

int32_t TIniFile::ReadInteger(const std::string& Section, const std::string& Key, int32_t Default) const {
  // The API cuts a value to the buffer; grow it, so a long value is never read as its start.
  constexpr DWORD kMaxValue = 64 * 1024;
  std::vector<char> buffer(256);
  for (;;) {
    DWORD size = static_cast<DWORD>(buffer.size());
    DWORD n = GetPrivateProfileStringA(Section.c_str(), Key.c_str(), "", buffer.data(), size, Name.c_str());
    if (n + 1 < size) {
      int32_t value = 0;
      return ParseIniInteger(std::string(buffer.data(), n), value) ? value : Default;
    }
    if (size >= kMaxValue) return Default; // far longer than any integer
    buffer.resize(size * 4);
  }
}

void TIniFile::WriteInteger(const std::string& Section, const std::string& Key, int32_t Value) {
  std::string text = std::to_string(Value);
  if (!WritePrivateProfileStringA(Section.c_str(), Key.c_str(), text.c_str(), Name.c_str()))
    throw EIniFileException(Name, "error " + std::to_string(GetLastError()));
}

} // namespace plat
