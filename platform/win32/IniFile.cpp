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

namespace {

// The value's text; false when it is longer than Limit. The API cuts a value to the buffer; it is
// grown, so a long value is never read as its start.
bool ProfileText(const std::string& Section, const std::string& Key, const std::string& Default,
                 const std::string& File, DWORD Limit, std::string& Text) {
  std::vector<char> buffer(256);
  for (;;) {
    DWORD size = static_cast<DWORD>(buffer.size());
    DWORD n =
        GetPrivateProfileStringA(Section.c_str(), Key.c_str(), Default.c_str(), buffer.data(), size, File.c_str());
    if (n + 1 < size) {
      Text.assign(buffer.data(), n);
      return true;
    }
    if (size >= Limit) return false;
    buffer.resize(size * 4);
  }
}

} // namespace

int32_t TIniFile::ReadInteger(const std::string& Section, const std::string& Key, int32_t Default) const {
  std::string text;
  int32_t value = 0;
  // 64 KiB is far longer than any integer.
  if (!ProfileText(Section, Key, "", Name, 64 * 1024, text)) return Default;
  return ParseIniInteger(text, value) ? value : Default;
}

std::string TIniFile::ReadString(const std::string& Section, const std::string& Key, const std::string& Default) const {
  std::string text;
  return ProfileText(Section, Key, Default, Name, 1024 * 1024, text) ? text : Default;
}

void TIniFile::WriteInteger(const std::string& Section, const std::string& Key, int32_t Value) {
  std::string text = std::to_string(Value);
  if (!WritePrivateProfileStringA(Section.c_str(), Key.c_str(), text.c_str(), Name.c_str()))
    throw EIniFileException(Name, "error " + std::to_string(GetLastError()));
}

} // namespace plat
