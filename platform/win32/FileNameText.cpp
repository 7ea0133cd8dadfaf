// On Windows a file's name in a narrow string is in the ANSI code page: through UTF-16 into the
// encoding asked for.
#include <windows.h>

#include <climits>

#include "platform/FileNameText.h"

namespace plat {
namespace {

std::wstring Wide(std::string_view Name) {
  if (Name.empty() || Name.size() > INT_MAX) return {};
  const int size = static_cast<int>(Name.size());
  const int n = MultiByteToWideChar(CP_ACP, 0, Name.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, Name.data(), size, wide.data(), n);
  return wide;
}

std::string Narrow(const std::wstring& Wide, UINT CodePage) {
  if (Wide.empty()) return {};
  const int size = static_cast<int>(Wide.size());
  // UTF-8 takes neither flags nor a default character; 1251 gets '?' for what it lacks, never a
  // look-alike.
  const bool utf8 = CodePage == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* fallback = utf8 ? nullptr : "?";
  const int n = WideCharToMultiByte(CodePage, flags, Wide.data(), size, nullptr, 0, fallback, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CodePage, flags, Wide.data(), size, out.data(), n, fallback, nullptr);
  return out;
}

} // namespace

std::string FileNameToUtf8(std::string_view Name) { return Narrow(Wide(Name), CP_UTF8); }

std::string FileNameTo1251(std::string_view Name) { return Narrow(Wide(Name), 1251); }

} // namespace plat
