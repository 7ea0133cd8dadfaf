// The trace's settings and its files: where the trace goes and who decides, the size bound with
// its rotation, and files that cannot be opened or written, which cost the driver nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "driver/TracedDriver.h"
#include "platform/IniFile.h"
#include "tests/support/DriverTest.h"
#include "tests/support/ScratchDir.h"
#include "trace/TraceFile.h"
#include "trace/TraceLines.h"
#include "trace/TraceSettings.h"

namespace {

using drvtest::Lines;
using drvtest::ScratchDir;

// A failed file is tried again at its next line for the scope.
struct ImmediateRetry {
  std::chrono::milliseconds Previous = trace::TraceFile::SetRetryInterval(std::chrono::milliseconds(0));
  ~ImmediateRetry() { trace::TraceFile::SetRetryInterval(Previous); }
};

TEST(TraceSettings, TheVariableWinsOverTheModeFileKey) {
  struct Case {
    const char* Name;
    std::map<std::string, std::string> Env;
    std::string ModeFile;
    std::string Path, HexPath;
    uint64_t LimitMiB;
  };
  const Case cases[] = {
      {"nothing set", {}, "", "", "", 64},
      {"the key", {}, "[VESK]\r\nTrace=key.log\r\nTraceLimit=8\r\n", "key.log", "", 8},
      {"the variable", {{"VESK_TRACE", "env.log"}}, "", "env.log", "", 64},
      {"both", {{"VESK_TRACE", "env.log"}}, "[VESK]\r\nTrace=key.log\r\n", "env.log", "", 64},
      {"an empty variable", {{"VESK_TRACE", ""}}, "[VESK]\r\nTrace=key.log\r\n", "", "", 64},
      {"the hex dump alone",
       {{"VESK_TRACE_HEX", "env.hex"}, {"VESK_TRACE_LIMIT", "2"}},
       "[VESK]\r\nTraceLimit=8\r\n",
       "",
       "env.hex",
       2},
      {"another section", {}, "[VESK01]\r\nTrace=key.log\r\n", "", "", 64},
      {"a limit off its range", {}, "[VESK]\r\nTrace=a\r\nTraceLimit=0\r\n", "a", "", 64},
      {"a limit that is no number", {{"VESK_TRACE_LIMIT", "big"}}, "[VESK]\r\nTrace=a\r\n", "a", "", 64},
  };
  for (const Case& c : cases) {
    drvtest::ModeFileSandbox box;
    if (!c.ModeFile.empty()) box.Write(c.ModeFile);
    const plat::TIniFile file(box.Path());
    const trace::Settings s = trace::ReadSettings(file, [&](const char* Name) -> std::optional<std::string> {
      auto it = c.Env.find(Name);
      if (it == c.Env.end()) return std::nullopt;
      return it->second;
    });
    EXPECT_EQ(s.Path, c.Path) << c.Name;
    EXPECT_EQ(s.HexPath, c.HexPath) << c.Name;
    EXPECT_EQ(s.LimitBytes, c.LimitMiB * 1024 * 1024) << c.Name;
    EXPECT_EQ(s.On(), !c.Path.empty() || !c.HexPath.empty()) << c.Name;
  }
}

// A file at its limit moves to PATH.1, replacing the earlier one; each file begins with its own
// header, which names the file before it, and grows past the limit by one write at most.
TEST(TraceFile, AFileAtItsLimitRotatesToOnePreviousFile) {
  ScratchDir dir;
  const std::string path = dir.Path("small.log");
  trace::FileOptions options;
  options.LimitBytes = 400;
  trace::TraceFile file(path, options);
  std::vector<std::string> written;
  for (int i = 0; i < 60; ++i) {
    written.push_back("line " + std::to_string(i) + " ........................");
    file.Write(written.back() + "\n");
  }
  const Lines current = ScratchDir::Lines(path);
  const Lines previous = ScratchDir::Lines(path + ".1");
  ASSERT_FALSE(current.empty());
  ASSERT_FALSE(previous.empty());
  EXPECT_EQ(current.front().rfind("# vesk trace file ", 0), 0u) << current.front();
  EXPECT_NE(current.front().find("; after file "), std::string::npos) << current.front();
  EXPECT_EQ(previous.front().rfind("# vesk trace file ", 0), 0u) << previous.front();
  const uint64_t longest = written.back().size() + 1;
  EXPECT_LE(std::filesystem::file_size(path), options.LimitBytes + longest);
  EXPECT_LE(std::filesystem::file_size(path + ".1"), options.LimitBytes + longest);
  // The two files hold the last lines written, in order, none lost.
  Lines both(previous.begin() + 1, previous.end());
  both.insert(both.end(), current.begin() + 1, current.end());
  EXPECT_EQ(both, Lines(written.end() - static_cast<std::ptrdiff_t>(both.size()), written.end()));
}

// A path that cannot be opened, a full device, a directory in the file's place: the driver works
// on and raises nothing, and a file that can be written again says how many lines it lost.
TEST(TraceFile, AFileThatCannotBeWrittenCostsTheDriverNothing) {
  ImmediateRetry retry;
  ScratchDir dir;
  struct Case {
    const char* Name;
    std::string Path;
  };
  std::vector<Case> cases = {{"a missing directory", dir.Path("missing/t.log")},
                             {"a directory in its place", dir.Path("")}};
  if (std::filesystem::exists("/dev/full")) cases.push_back({"a full device", "/dev/full"});
  Lines plainWire;
  std::string plainFields;
  {
    drvtest::Rig plain;
    plain.D.SetPrice(2, 0, 0, 0, 0, 45.60);
    plainWire = plain.Port.Trace();
    plainFields = drvtest::Fields(plain.D);
  }
  for (const Case& c : cases) {
    drvtest::Stage stage;
    trace::Settings s;
    s.Path = c.Path;
    TTracedDriver d(nullptr, &stage.Port, nullptr, s);
    d.SetPrice(2, 0, 0, 0, 0, 45.60);
    EXPECT_EQ(stage.Port.Trace(), plainWire) << c.Name;
    EXPECT_EQ(drvtest::Fields(d), plainFields) << c.Name;
  }

  // The directory turns up: the next line opens the file, after the count of those lost.
  const std::string late = dir.Path("late/t.log");
  trace::TraceFile file(late, trace::FileOptions{});
  file.Write("one\n");
  file.Write("two\n");
  std::filesystem::create_directories(dir.Path("late"));
  file.Write("three\n");
  const Lines lines = ScratchDir::Lines(late);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("# vesk trace file 1; ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("# 2 lines lost: cannot open", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "three");
}

// Without a retry, the lines of a failed file are dropped until the interval has passed.
TEST(TraceFile, AFailedFileWaitsForItsRetry) {
  const auto previous = trace::TraceFile::SetRetryInterval(std::chrono::hours(1));
  ScratchDir dir;
  const std::string path = dir.Path("later/t.log");
  trace::TraceFile file(path, trace::FileOptions{});
  file.Write("one\n");
  std::filesystem::create_directories(dir.Path("later"));
  file.Write("two\n");
  trace::TraceFile::SetRetryInterval(previous);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// The hex dump: its own comment lines, then one packet per exchange, the same packets the demo writes.
TEST(TraceFile, TheHexDumpTakesEveryExchange) {
  ScratchDir dir;
  drvtest::Stage stage;
  trace::Settings s;
  s.HexPath = dir.Path("wire.hex");
  {
    TTracedDriver d(nullptr, &stage.Port, nullptr, s);
    stage.Port.Push(drvtest::Fails(2));
    EXPECT_THROW(d.Start(3, 0, 0), ESerialIO);
  }
  const Lines lines = ScratchDir::Lines(s.HexPath);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0].rfind("# vesk trace file 1; ", 0), 0u);
  EXPECT_EQ(lines[1].rfind("# text2pcap -D -t ISO -l 147 ", 0), 0u);
  EXPECT_EQ(lines[2].rfind("# vesk trace 20", 0), 0u);
  EXPECT_EQ(lines[3].rfind("O ", 0), 0u);
  EXPECT_EQ(lines[4], "000000 03 3E 02 00 10");
  // The closing commands: two packets on each of channels 1 and 3.
  EXPECT_EQ(lines.size(), 5u + 4 * 2);
}

} // namespace
