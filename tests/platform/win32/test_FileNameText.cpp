// A file's name in a narrow string on Windows is in the ANSI code page: converted from it into
// UTF-8 and into Windows-1251 (where that code page can hold it).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/FileNameText.h"

namespace {

// The name in the ANSI code page; false when that code page cannot hold it.
bool Ansi(const std::wstring& Name, std::string& Out) {
  BOOL lossy = FALSE;
  const int size = static_cast<int>(Name.size());
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, Name.data(), size, nullptr, 0, nullptr, &lossy);
  Out.assign(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, Name.data(), size, Out.data(), n, nullptr, &lossy);
  return n > 0 && !lossy;
}

TEST(Win32FileNameText, ANameIsInTheAnsiCodePage) {
  struct Case {
    std::wstring Name;
    std::string Utf8;
    std::string In1251;
  };
  const Case cases[] = {
      {L"C:\\WINDOWS\\Cnf.ini", "C:\\WINDOWS\\Cnf.ini", "C:\\WINDOWS\\Cnf.ini"},
      {L"C:\\\x0441\x0442\x0430\x043D\x0446\x0438\x044F", "C:\\станция", "C:\\\xF1\xF2\xE0\xED\xF6\xE8\xFF"},
      {L"caf\x00E9", "café", "caf?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Utf8);
    std::string ansi;
    if (!Ansi(c.Name, ansi)) continue; // this system's code page cannot name it
    EXPECT_EQ(plat::FileNameToUtf8(ansi), c.Utf8);
    EXPECT_EQ(plat::FileNameTo1251(ansi), c.In1251);
  }
}

} // namespace
