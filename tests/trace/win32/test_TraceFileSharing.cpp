// The trace's file on Windows, where another program that holds the file open without delete
// sharing (a viewer, a virus scanner) keeps it from being renamed.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/support/ScratchDir.h"
#include "tests/trace/TraceFiles.h"
#include "trace/TraceFile.h"

namespace {

using drvtest::ScratchDir;
using tracetest::Lines;

// The file goes on, nothing of it lost, saying once that it could not be rotated; once it is
// let go, its next line rotates it.
TEST(TraceFileSharing, AFileHeldOpenElsewhereIsRotatedOnceItIsLetGo) {
  tracetest::ImmediateRetry retry;
  ScratchDir dir;
  const std::string path = dir.Path("t.log");
  trace::FileOptions options;
  options.LimitBytes = 300;
  options.Generations = 2;
  trace::TraceFile file(path, options);
  file.Write("line 0\n");
  const HANDLE viewer =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
  for (int i = 1; i < 9; ++i) file.Write("line " + std::to_string(i) + " " + std::string(60, '.') + "\n");
  const Lines held = ScratchDir::Lines(path);
  CloseHandle(viewer);
  ASSERT_EQ(held.size(), 11u);
  EXPECT_EQ(held[1], "line 0");
  EXPECT_EQ(std::count_if(held.begin(), held.end(),
                          [](const std::string& L) {
                            return L.rfind("# not rotated at its limit: in use by another program (error 32); ", 0) ==
                                   0;
                          }),
            1);
  EXPECT_EQ(held.back(), "line 8 " + std::string(60, '.'));
  EXPECT_FALSE(std::filesystem::exists(path + ".1"));

  file.Write("after\n");
  EXPECT_EQ(tracetest::FileLines(std::filesystem::exists(path + ".1") ? path + ".1" : path + ".1.gz"), held);
  const Lines now = ScratchDir::Lines(path);
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(tracetest::SerialOf(now[0]), 2u);
  EXPECT_EQ(now[1], "after");
}

} // namespace
