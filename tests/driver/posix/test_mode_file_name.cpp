// The mode file's name off Windows comes from WINDIR (or the current directory).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/DriverTest.h"

namespace {

class ModeFileName : public drvtest::DriverTest {
protected:
  void SetWindir(const char* Value) {
    if (Value)
      setenv("WINDIR", Value, 1);
    else
      unsetenv("WINDIR");
  }
};

TEST_F(ModeFileName, FollowsWindir) {
  // The sandbox puts WINDIR back at the end.
  SetWindir("/srv/station");
  EXPECT_EQ(D.ConfigFileName(), "/srv/station\\cnf.INI");
}

TEST_F(ModeFileName, WithoutWindirUsesTheCurrentDirectory) {
  const std::string cwd = std::filesystem::current_path().string();
  SetWindir(nullptr);
  EXPECT_EQ(D.ConfigFileName(), cwd + "\\cnf.INI");
  SetWindir("");
  EXPECT_EQ(D.ConfigFileName(), cwd + "\\cnf.INI");
}

// A Windows directory of 255 characters or more is used whole: the mode file lives in it, not
// at the root of the filesystem or in a directory cut short.
TEST_F(ModeFileName, ADirectoryOfAnyLengthIsUsedWhole) {
  std::filesystem::path dir = std::filesystem::path(Box.Path()).parent_path();
  while (dir.string().size() < 300) dir /= std::string(60, 'd');
  std::filesystem::create_directories(dir);
  SetWindir(dir.c_str());
  EXPECT_EQ(D.ConfigFileName(), dir.string() + "\\cnf.INI");

  std::ofstream(dir / "cnf.INI") << "[VESK]\nMode1=0\n";
  fake::Dispatcher port;
  TestDriver d(nullptr, &port);
  EXPECT_EQ(d.Mode[1].Get(), 0);
  d.SetSetting(4, 0, 111, 1);
  EXPECT_EQ(d.Mode[4].Get(), 1);
  std::ifstream in(dir / "cnf.INI");
  const std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(content.find("Mode4=1"), std::string::npos) << content;
}

} // namespace
