// A trace read by a tool (vesk-replay, vesk-pcap, vesk-watch --once) on Windows while the host
// writes it: the tool's handle lets the host rename the file (its rotation) and remove a kept one,
// and the tool reads on to the end of the file it opened.
#include <windows.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/ScratchDir.h"
#include "tests/trace/TraceFiles.h"
#include "trace/TraceFile.h"
#include "trace/TraceInput.h"

namespace {

using drvtest::ScratchDir;
using tracetest::Lines;

constexpr int kLines = 4000; // more than one read's worth, so that the rest is read after the rename

std::string Text() {
  std::string text;
  for (int i = 1; i <= kLines; ++i) text += "line " + std::to_string(i) + " " + std::string(20, '.') + "\n";
  return text;
}

TEST(TraceInputSharing, AFileBeingReadCanBeRenamedAndRemoved) {
  struct Case {
    const char* Name;
    bool Gzipped;
  } const cases[] = {{"plain", false}, {"gzip'd", true}};
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string path = dir.Path("t.log"), moved = dir.Path("t.log.1");
    const std::string text = Text();
    if (c.Gzipped) {
      gzFile f = gzopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(gzwrite(f, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
      gzclose(f);
    } else {
      std::ofstream(path, std::ios::binary) << text;
    }
    {
      trace::TraceInput in;
      std::string error;
      ASSERT_TRUE(in.Open({path}, error)) << c.Name << ": " << error;
      trace::InputLine l;
      ASSERT_TRUE(in.Next(l)) << c.Name;
      EXPECT_EQ(l.Text, "line 1 " + std::string(20, '.'));

      const bool renamed = MoveFileExA(path.c_str(), moved.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
      EXPECT_TRUE(renamed) << c.Name << ": error " << GetLastError();
      int read = 1;
      while (in.Next(l)) ++read;
      EXPECT_EQ(read, kLines) << c.Name;
      EXPECT_EQ(in.Error(), "") << c.Name;
      EXPECT_EQ(l.Text, "line " + std::to_string(kLines) + " " + std::string(20, '.')) << c.Name;
      EXPECT_NE(DeleteFileA((renamed ? moved : path).c_str()), 0) << c.Name << ": error " << GetLastError();
    }
    EXPECT_FALSE(std::filesystem::exists(moved)) << c.Name;
    EXPECT_FALSE(std::filesystem::exists(path)) << c.Name;
  }
}

// The host's rotation of the file that a tool reads, and the removal of its plain file once it is
// compressed: done at its limit, with no line saying that it could not be. (A name removed stays
// taken on Windows while the tool holds the file, so the next rotation waits until the tool lets go.)
TEST(TraceInputSharing, TheHostRotatesTheFileThatAToolReads) {
  tracetest::ImmediateRetry retry;
  ScratchDir dir;
  const std::string path = dir.Path("t.log");
  trace::FileOptions options;
  options.LimitBytes = 300;
  options.Generations = 2;
  trace::TraceFile file(path, options);
  file.Write("line 0\n");
  trace::TraceInput in;
  std::string error;
  ASSERT_TRUE(in.Open({path}, error)) << error;
  trace::InputLine l;
  ASSERT_TRUE(in.Next(l));
  EXPECT_EQ(tracetest::SerialOf(l.Text), 1u);
  for (int i = 1; i < 9 && tracetest::SerialOf(ScratchDir::Lines(path).front()) == 1; ++i)
    file.Write("line " + std::to_string(i) + " " + std::string(60, '.') + "\n");

  const Lines now = ScratchDir::Lines(path);
  EXPECT_EQ(tracetest::SerialOf(now.front()), 2u) << testing::PrintToString(now);
  EXPECT_EQ(
      std::count_if(now.begin(), now.end(), [](const std::string& L) { return L.rfind("# not rotated", 0) == 0; }), 0)
      << testing::PrintToString(now);
  // The tool reads on in the file it opened, now a kept one: up to where it was rotated.
  Lines rest;
  while (in.Next(l)) rest.push_back(l.Text);
  EXPECT_EQ(in.Error(), "");
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.front(), "line 0");
}

} // namespace
