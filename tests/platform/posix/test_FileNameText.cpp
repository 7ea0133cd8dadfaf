// A file's name off Windows is UTF-8 bytes: shown as it is in UTF-8 (made well formed), converted
// into Windows-1251 where that code page can hold it.
#include <gtest/gtest.h>

#include <string>

#include "platform/FileNameText.h"

namespace {

TEST(PosixFileNameText, ANameIsUtf8) {
  struct Case {
    const char* Name;
    std::string Utf8;
    std::string In1251;
  };
  const Case cases[] = {
      {"/var/lib/станция/cnf.INI", "/var/lib/станция/cnf.INI", "/var/lib/\xF1\xF2\xE0\xED\xF6\xE8\xFF/cnf.INI"},
      {"Ω-€", "Ω-€", "?-\x88"},
      {"bad\xFF.ini", "bad\xEF\xBF\xBD.ini", "bad?.ini"},
      {"cut\xD0", "cut\xEF\xBF\xBD", "cut?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(plat::FileNameToUtf8(c.Name), c.Utf8);
    EXPECT_EQ(plat::FileNameTo1251(c.Name), c.In1251);
  }
}

} // namespace
