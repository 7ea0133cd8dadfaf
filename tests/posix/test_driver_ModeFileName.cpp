// The mode file's name off Windows comes from WINDIR (or the current directory).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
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

// A directory name longer than the 255-character buffer must not make the name read beyond it.
TEST_F(ModeFileName, ADirectoryLongerThanTheBufferStaysInside) {
  const std::string longDir = "/" + std::string(300, 'd');
  SetWindir(longDir.c_str());
  const std::string name = D.ConfigFileName();
  ASSERT_GE(name.size(), 8u);
  EXPECT_EQ(name.substr(name.size() - 8), "\\cnf.INI");
  EXPECT_LE(name.size(), 255u + 8u);
  fake::Dispatcher port;
  TestDriver d(nullptr, &port);
  EXPECT_EQ(d.Mode[1].Get(), 2);
}

} // namespace
