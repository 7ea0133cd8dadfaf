// GetWindowsDirectoryA off Windows: WINDIR when set and not empty, else the current directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "tests/support/posix/TestFiles.h"
#include "platform/WindowsDirectory.h"

namespace {

// Checks both answers of plat::GetWindowsDirectoryA: the length when the buffer is large enough,
// and the size needed when it is not. The first test compares the directory returned with WINDIR's
// value or with what getcwd reports, and the second tries sizes around the exact fit.
std::string CurrentDirectory() {
  char cwd[PATH_MAX];
  return getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
}

std::string WindowsDirectory() {
  char buffer[PATH_MAX];
  uint32_t n = plat::GetWindowsDirectoryA(buffer, sizeof buffer);
  EXPECT_EQ(n, std::strlen(buffer)) << "returns the length without the NUL";
  return std::string(buffer, n);
}

TEST(WindowsDirectory, WindirSetEmptyOrUnset) {
  {
    platform_test::ScopedWindir windir("/opt/win dir");
    EXPECT_EQ(WindowsDirectory(), "/opt/win dir");
  }
  {
    platform_test::ScopedWindir windir("");
    EXPECT_EQ(WindowsDirectory(), CurrentDirectory());
  }
  {
    platform_test::ScopedWindir windir(std::nullopt);
    EXPECT_EQ(WindowsDirectory(), CurrentDirectory());
  }
}

TEST(WindowsDirectory, TooSmallBufferReturnsTheSizeNeeded) {
  platform_test::ScopedWindir windir("/w/dir"); // 6 characters and the NUL
  char buffer[8];
  // Leaves no NUL in the buffer, so the final comparison relies on the one that the call writes.
  std::memset(buffer, 'x', sizeof buffer);
  // Six bytes hold the text but not its NUL, so the answer is 6 + 1 = 7.
  EXPECT_EQ(plat::GetWindowsDirectoryA(buffer, 6), 7u);
  EXPECT_EQ(plat::GetWindowsDirectoryA(buffer, 0), 7u);
  EXPECT_EQ(plat::GetWindowsDirectoryA(buffer, 7), 6u) << "exactly enough room";
  EXPECT_STREQ(buffer, "/w/dir");
}

} // namespace
