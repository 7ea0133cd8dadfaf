// The trace's settings and its files: where the trace goes and who decides, the size bound with
// its rotation through kept, compressed generations, files that cannot be opened, written or
// rotated, which cost the driver nothing and lose nothing already written, and a file taken
// away while it is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "driver/TracedDriver.h"
#include "platform/IniFile.h"
#include "tests/support/DriverTest.h"
#include "tests/support/ScratchDir.h"
#include "tests/trace/TraceFiles.h"
#include "trace/TraceFile.h"
#include "trace/TraceLines.h"
#include "trace/TraceSettings.h"

namespace {

using drvtest::Lines;
using drvtest::ScratchDir;
using tracetest::FileLines;
using tracetest::ImmediateRetry;
using tracetest::MarkWriter;
using tracetest::SerialOf;

constexpr uint64_t kMiB = 1024 * 1024;

bool StartsWith(const std::string& Text, const std::string& Start) { return Text.rfind(Start, 0) == 0; }

void WriteFile(const std::string& Path, const std::string& Content) {
  std::ofstream(Path, std::ios::binary) << Content;
}

TEST(TraceSettings, TheVariableWinsOverTheModeFileKey) {
  struct Case {
    const char* Name;
    std::map<std::string, std::string> Env;
    std::string ModeFile;
    std::string Path, HexPath;
    uint64_t LimitMiB;
    uint32_t Generations;
    std::vector<std::string> Notes;
  };
  const std::string limitRange = " not used: not a whole number of MiB from 1 to 2047";
  const std::string countRange = " not used: not a whole number of generations from 1 to 99";
  const Case cases[] = {
      {"nothing set", {}, "", "", "", 32, 32, {}},
      {"the key", {}, "[VESK]\r\nTrace=key.log\r\nTraceLimit=8\r\nTraceGenerations=3\r\n", "key.log", "", 8, 3, {}},
      {"the variable", {{"VESK_TRACE", "env.log"}}, "", "env.log", "", 32, 32, {}},
      {"both", {{"VESK_TRACE", "env.log"}}, "[VESK]\r\nTrace=key.log\r\n", "env.log", "", 32, 32, {}},
      {"an empty variable", {{"VESK_TRACE", ""}}, "[VESK]\r\nTrace=key.log\r\n", "", "", 32, 32, {}},
      {"the hex dump alone",
       {{"VESK_TRACE_HEX", "env.hex"}, {"VESK_TRACE_LIMIT", "2"}, {"VESK_TRACE_GENERATIONS", "99"}},
       "[VESK]\r\nTraceLimit=8\r\nTraceGenerations=4\r\n",
       "",
       "env.hex",
       2,
       99,
       {}},
      {"another section", {}, "[VESK01]\r\nTrace=key.log\r\n", "", "", 32, 32, {}},
      {"the limit at its ends",
       {},
       "[VESK]\r\nTrace=a\r\nTraceLimit=2047\r\nTraceGenerations=1\r\n",
       "a",
       "",
       2047,
       1,
       {}},
      // What is not in force is said, with the name it came by.
      {"a limit of 0", {}, "[VESK]\r\nTrace=a\r\nTraceLimit=0\r\n", "a", "", 32, 32, {"TraceLimit=0" + limitRange}},
      {"a limit past the largest",
       {},
       "[VESK]\r\nTraceLimit=2048\r\n",
       "",
       "",
       32,
       32,
       {"TraceLimit=2048" + limitRange}},
      {"a limit that is no number",
       {{"VESK_TRACE_LIMIT", "abc"}},
       "[VESK]\r\nTrace=a\r\n",
       "a",
       "",
       32,
       32,
       {"VESK_TRACE_LIMIT=abc" + limitRange}},
      {"a negative limit", {}, "[VESK]\r\nTraceLimit=-5\r\n", "", "", 32, 32, {"TraceLimit=-5" + limitRange}},
      {"a count of 0 and one past the most",
       {{"VESK_TRACE_GENERATIONS", "100"}},
       "[VESK]\r\nTraceGenerations=0\r\nTraceLimit=1.5\r\n",
       "",
       "",
       32,
       32,
       {"TraceLimit=1.5" + limitRange, "VESK_TRACE_GENERATIONS=100" + countRange}},
      {"a value that is not text",
       {{"VESK_TRACE_GENERATIONS", "\x1b[2J\xc0\\"}},
       "",
       "",
       "",
       32,
       32,
       {"VESK_TRACE_GENERATIONS=\\x1B[2J\\xC0\\x5C" + countRange}},
      {"a long value",
       {{"VESK_TRACE_LIMIT", std::string(5000, '9')}},
       "",
       "",
       "",
       32,
       32,
       {"VESK_TRACE_LIMIT=" + std::string(40, '9') + "..." + limitRange}},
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
    EXPECT_EQ(s.LimitBytes, c.LimitMiB * kMiB) << c.Name;
    EXPECT_EQ(s.Generations, c.Generations) << c.Name;
    EXPECT_EQ(s.Notes, c.Notes) << c.Name;
    EXPECT_EQ(s.On(), !c.Path.empty() || !c.HexPath.empty()) << c.Name;
  }
}

// The header shows the settings in force and says which given ones are not, and why; a file
// that a restarted host appends to, whose header is an earlier start's, says so on lines.
TEST(TraceFile, TheHeaderSaysTheSettingsInForceAndThoseNotUsed) {
  ScratchDir dir;
  trace::Settings s;
  s.LimitBytes = 5 * kMiB;
  s.Generations = 7;
  s.Notes = {"TraceLimit=abc not used: not a whole number of MiB from 1 to 2047"};
  const std::string path = dir.Path("t.log");
  {
    trace::TraceFile file(path, trace::FileOptions::Of(s));
    file.Write("one\n");
  }
  {
    trace::TraceFile file(path, trace::FileOptions::Of(s));
    file.Write("two\n");
  }
  const Lines lines = ScratchDir::Lines(path);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(StartsWith(lines[0], "# vesk trace file 1; begun ")) << lines[0];
  const std::string tail = "; the first file; limit 5 MiB, 7 generations; " + s.Notes[0];
  EXPECT_EQ(lines[0].substr(lines[0].size() - tail.size()), tail) << lines[0];
  EXPECT_EQ(lines[1], "one");
  EXPECT_EQ(lines[2], "# " + s.Notes[0]);
  EXPECT_EQ(lines[3], "two");
}

TEST(TraceFile, OnlyARegularFileIsRotatedAndOnlyAFileOrADeviceWritten) {
  using plat::FileKind;
  using trace::Treatment;
  const std::pair<FileKind, Treatment> kinds[] = {
      {FileKind::Regular, Treatment::Rotated},     {FileKind::CharacterDevice, Treatment::Unrotated},
      {FileKind::Fifo, Treatment::Refused},        {FileKind::Socket, Treatment::Refused},
      {FileKind::BlockDevice, Treatment::Refused}, {FileKind::Directory, Treatment::Refused},
      {FileKind::Other, Treatment::Refused},       {FileKind::None, Treatment::Refused},
  };
  for (const auto& [kind, treatment] : kinds) EXPECT_EQ(trace::TreatmentOf(kind), treatment) << plat::KindText(kind);
}

// Lines of a given length, numbered, so that a gap or a torn one shows.
std::string Numbered(int I, std::size_t Length = 40) {
  std::string s = "line " + std::to_string(I) + " ";
  s.resize(Length - 1, '.');
  return s;
}

// A file at its limit becomes the newest of the kept generations (compressed by the writes that
// follow), up to their count; each file begins with its header, which names the one before it
// by serial and start, and with its writers' opening lines, and the last lines of each file are
// its writers' closing lines. Together the files hold the last lines written, none lost.
TEST(TraceFile, FilesAtTheirLimitAreKeptAsCompressedGenerations) {
  ScratchDir dir;
  const std::string path = dir.Path("small.log");
  trace::FileOptions options;
  options.LimitBytes = 400;
  options.Generations = 3;
  MarkWriter writer;
  std::vector<std::string> written;
  {
    trace::TraceFile file(path, options);
    file.Join(writer);
    for (int i = 0; i < 70; ++i) {
      written.push_back(Numbered(i));
      file.Write(written.back() + "\n");
    }
    file.Leave(writer);
  }
  EXPECT_FALSE(std::filesystem::exists(path + ".4"));
  EXPECT_FALSE(std::filesystem::exists(path + ".4.gz"));
  EXPECT_FALSE(std::filesystem::exists(path + ".gz.part"));
  for (int n = 1; n <= 3; ++n) {
    // All but the newest are compressed by now; the newest is, or is still plain.
    const std::string name = path + "." + std::to_string(n);
    EXPECT_NE(std::filesystem::exists(name), std::filesystem::exists(name + ".gz")) << name;
    if (n > 1) {
      EXPECT_TRUE(std::filesystem::exists(name + ".gz")) << name;
    }
  }
  const std::map<uint64_t, Lines> files = tracetest::TraceFiles(path);
  ASSERT_EQ(files.size(), 4u);
  const uint64_t last = files.rbegin()->first;
  EXPECT_GE(last, 5u);
  std::string previousHeader;
  uint64_t expected = last - 3;
  Lines kept;
  for (const auto& [serial, lines] : files) {
    EXPECT_EQ(serial, expected++);
    ASSERT_GE(lines.size(), 2u);
    // "# vesk trace file S; begun ISO (local ZONE); after file P begun ISO2; ..."
    const std::string& header = lines.front();
    const std::string after = "; after file " + std::to_string(serial - 1) + " begun ";
    ASSERT_NE(header.find(after), std::string::npos) << header;
    if (!previousHeader.empty()) {
      const std::string begun = previousHeader.substr(previousHeader.find("; begun ") + 8, 24);
      EXPECT_NE(header.find(after + begun + ";"), std::string::npos) << header << " after " << previousHeader;
    }
    previousHeader = header;
    EXPECT_NE(header.find("; limit 0 MiB, 3 generations"), std::string::npos) << header;
    EXPECT_EQ(lines[1], "opening");
    const bool current = serial == last;
    if (!current) {
      EXPECT_EQ(lines.back(), "closing");
    }
    kept.insert(kept.end(), lines.begin() + 2, lines.end() - (current ? 0 : 1));
  }
  EXPECT_EQ(kept, Lines(written.end() - static_cast<std::ptrdiff_t>(kept.size()), written.end()));
  EXPECT_LE(std::filesystem::file_size(path), options.LimitBytes + written.back().size() + 1);
  EXPECT_EQ(writer.Opened, static_cast<int>(last));
  EXPECT_EQ(writer.Closed, static_cast<int>(last) - 1);
}

// The serials go on across a restart of the host: from the header of the file it appends to,
// or, when that file is new, from the newest kept generation's.
TEST(TraceFile, SerialsGoOnAcrossARestart) {
  ScratchDir dir;
  const std::string path = dir.Path("t.log");
  trace::FileOptions options;
  options.LimitBytes = 300;
  options.Generations = 4;
  auto run = [&](int From, int To) {
    trace::TraceFile file(path, options);
    for (int i = From; i < To; ++i) file.Write(Numbered(i) + "\n");
  };
  run(0, 20);
  const std::map<uint64_t, Lines> first = tracetest::TraceFiles(path);
  ASSERT_GE(first.size(), 2u);
  const uint64_t last = first.rbegin()->first;

  // Appended to: the file goes on with its serial (or, at its limit, the next file follows it).
  run(20, 21);
  const uint64_t after = SerialOf(ScratchDir::Lines(path).front());
  EXPECT_TRUE(after == last || after == last + 1) << after << " after " << last;
  run(21, 40);
  const std::map<uint64_t, Lines> second = tracetest::TraceFiles(path);
  EXPECT_GT(second.rbegin()->first, last + 1);

  // A new file (the current one taken away) follows the newest generation.
  std::filesystem::remove(path);
  const Lines newest = FileLines(std::filesystem::exists(path + ".1") ? path + ".1" : path + ".1.gz");
  ASSERT_FALSE(newest.empty());
  run(40, 41);
  const Lines lines = ScratchDir::Lines(path);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(SerialOf(lines.front()), SerialOf(newest.front()) + 1);
  const std::string begun = newest.front().substr(newest.front().find("; begun ") + 8, 24);
  EXPECT_NE(lines.front().find("; after file " + std::to_string(SerialOf(newest.front())) + " begun " + begun + ";"),
            std::string::npos)
      << lines.front();
}

// A file that cannot be moved aside (held open elsewhere, a name that is taken) is not emptied:
// it goes on, saying so once, nothing of it lost, and is rotated once it can be.
TEST(TraceFile, ARotationThatCannotRenameLosesNothing) {
  ImmediateRetry retry;
  ScratchDir dir;
  const std::string path = dir.Path("t.log");
  // The one generation's name is a folder that cannot be removed.
  std::filesystem::create_directories(path + ".1/inside");
  trace::FileOptions options;
  options.LimitBytes = 300;
  options.Generations = 1;
  trace::TraceFile file(path, options);
  MarkWriter writer;
  file.Join(writer);
  std::vector<std::string> written;
  for (int i = 0; i < 15; ++i) {
    written.push_back(Numbered(i));
    file.Write(written.back() + "\n");
  }
  Lines lines = ScratchDir::Lines(path);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(SerialOf(lines[0]), 1u);
  EXPECT_EQ(lines[1], "opening");
  const auto notes = std::count_if(lines.begin(), lines.end(),
                                   [](const std::string& L) { return StartsWith(L, "# not rotated at its limit: "); });
  EXPECT_EQ(notes, 1);
  Lines body;
  std::copy_if(lines.begin() + 2, lines.end(), std::back_inserter(body),
               [](const std::string& L) { return !StartsWith(L, "#"); });
  EXPECT_EQ(body, written);
  EXPECT_EQ(writer.Closed, 0);

  // The name is free again: the next line rotates, the file goes whole to the generation.
  std::filesystem::remove_all(path + ".1");
  file.Write("after\n");
  EXPECT_EQ(FileLines(std::filesystem::exists(path + ".1") ? path + ".1" : path + ".1.gz"), [&] {
    Lines whole = lines;
    whole.push_back("closing");
    return whole;
  }());
  lines = ScratchDir::Lines(path);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(SerialOf(lines[0]), 2u);
  EXPECT_EQ(lines[1], "opening");
  EXPECT_EQ(lines[2], "after");
  file.Leave(writer);
}

// A file moved away or replaced while it is written: the trace notices that its path no longer
// names the file it writes and goes on in the file at the path, which says so. (Removed: the
// POSIX side's test; under wine a removed file stays while it is open.)
TEST(TraceFile, AFileTakenAwayWhileWrittenIsReopened) {
  const tracetest::TakenAway cases[] = {
      {"moved away", [](const std::string& P) { std::filesystem::rename(P, P + ".moved"); }, true},
      {"replaced",
       [](const std::string& P) {
         WriteFile(P + ".new", "someone's\n");
         std::filesystem::rename(P, P + ".old");
         std::filesystem::rename(P + ".new", P);
       },
       false},
  };
  for (const tracetest::TakenAway& c : cases) tracetest::ExpectReopened(c);
}

// A kept file is compressed whole, and one whose compression a host's exit cut short is
// compressed at the next start; a plain and a compressed file of one generation (the exit came
// between the two steps of the compression's end) leave the compressed one.
TEST(TraceFile, AnInterruptedCompressionIsDoneAtTheNextStart) {
  ScratchDir dir;
  const std::string path = dir.Path("t.log");
  const std::string kept = "# vesk trace file 4; begun 2026-12-19T11:32:10.123Z (local +03:00); the first file\n" +
                           std::string(100, 'x') + "\n";
  WriteFile(path + ".1", kept);
  WriteFile(path + ".gz.part", "half a compression");
  WriteFile(path + ".2", "the plain one, left behind\n");
  {
    std::ofstream gz(path + ".2.gz", std::ios::binary);
    const unsigned char empty[] = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    gz.write(reinterpret_cast<const char*>(empty), sizeof empty);
  }
  trace::FileOptions options;
  options.Generations = 4;
  trace::TraceFile file(path, options);
  for (int i = 0; i < 5; ++i) file.Write("line\n");
  EXPECT_FALSE(std::filesystem::exists(path + ".1"));
  EXPECT_FALSE(std::filesystem::exists(path + ".2"));
  EXPECT_FALSE(std::filesystem::exists(path + ".gz.part"));
  std::string text;
  ASSERT_TRUE(trace::ReadTraceText(path + ".1.gz", text));
  EXPECT_EQ(text, kept);
  EXPECT_EQ(SerialOf(ScratchDir::Lines(path).front()), 5u);
}

// However little the lines compress, all the files of a trace together stay within their bound
// (8 times the limit): the oldest generations go first.
TEST(TraceFile, TheTraceStaysWithinItsBound) {
  ScratchDir dir;
  const std::string path = dir.Path("t.log");
  trace::FileOptions options;
  options.LimitBytes = 64 * 1024;
  options.Generations = 99;
  const uint64_t bound = options.LimitBytes * trace::kBoundLimits;
  std::mt19937 random(7);
  const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+/";
  uint64_t most = 0;
  {
    trace::TraceFile file(path, options);
    for (int i = 0; i < 40 * 64; ++i) {
      std::string line(1023, ' ');
      for (char& c : line) c = digits[random() % 64];
      file.Write(line + "\n");
      if (i % 16 == 0) most = std::max(most, tracetest::BytesIn(dir.Path("")));
    }
  }
  EXPECT_LE(most, bound);
  const std::map<uint64_t, Lines> files = tracetest::TraceFiles(path);
  // The newest are kept, without a gap, and far fewer than the 40 files written.
  ASSERT_GE(files.size(), 4u);
  EXPECT_LT(files.size(), 20u);
  EXPECT_EQ(files.rbegin()->first - files.begin()->first + 1, files.size());
}

// 32 threads write through a dozen rotations: every line whole, and each thread's in order,
// none missing but those of the oldest files, which the trace's bound may have dropped.
TEST(TraceFile, ConcurrentLinesStayWholeThroughRotations) {
  ScratchDir dir;
  const std::string path = dir.Path("t.log");
  trace::FileOptions options;
  options.LimitBytes = 64 * 1024;
  options.Generations = 99;
  constexpr int kThreads = 32;
  constexpr int kLines = 600;
  {
    trace::TraceFile file(path, options);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&file, t] {
        for (int i = 0; i < kLines; ++i)
          file.Write("t" + std::to_string(t) + " " + std::to_string(i) + " " + std::string(20 + (i * 7 + t) % 50, '-') +
                     "\n");
      });
    for (std::thread& t : threads) t.join();
  }
  const std::map<uint64_t, Lines> files = tracetest::TraceFiles(path);
  ASSERT_FALSE(files.empty());
  EXPECT_GE(files.rbegin()->first, 13u);
  EXPECT_EQ(files.rbegin()->first - files.begin()->first + 1, files.size());
  std::vector<int> next(kThreads, -1);
  for (const auto& [serial, lines] : files)
    for (std::size_t i = 1; i < lines.size(); ++i) {
      int t = -1, n = -1;
      char dashes[128] = {};
      ASSERT_EQ(std::sscanf(lines[i].c_str(), "t%d %d %127s", &t, &n, dashes), 3) << lines[i];
      ASSERT_TRUE(t >= 0 && t < kThreads) << lines[i];
      if (next[t] >= 0) {
        EXPECT_EQ(n, next[t]) << lines[i];
      }
      next[t] = n + 1;
      EXPECT_EQ(std::string(dashes), std::string(20 + (n * 7 + t) % 50, '-')) << lines[i];
    }
  // A thread whose lines all went to files dropped since has none left.
  for (int t = 0; t < kThreads; ++t)
    if (next[t] != -1 || files.begin()->first == 1) {
      EXPECT_EQ(next[t], kLines) << "thread " << t;
    }
}

// Names a station may give: relative to the host's current folder, bytes that are no UTF-8
// (the ANSI code page's on Windows), long ones. Each is written and rotated beside itself.
TEST(TraceFile, AnyNameOfAFileIsWrittenAndRotated) {
  ScratchDir dir;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path(""));
  const std::string names[] = {"relative.log", "\xCF\xF0\xE8\xE2\xE5\xF2 \xFF.log", std::string(200, 'n') + ".log"};
  for (const std::string& name : names) {
    trace::FileOptions options;
    options.LimitBytes = 300;
    {
      trace::TraceFile file(name, options);
      for (int i = 0; i < 12; ++i) file.Write(Numbered(i) + "\n");
    }
    const std::map<uint64_t, Lines> files = tracetest::TraceFiles(name);
    EXPECT_GE(files.size(), 2u) << name;
    if (!files.empty()) {
      EXPECT_EQ(files.rbegin()->second.back(), Numbered(11)) << name;
    }
  }
  std::filesystem::current_path(before);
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
                             {"a directory in its place", dir.Path("")},
                             {"a long path", dir.Path(std::string(6000, 'x'))}};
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
    s.LimitBytes = 1024;
    TTracedDriver d(nullptr, &stage.Port, nullptr, s);
    for (int i = 0; i < 20; ++i) d.SetPrice(2, 0, 0, 0, 0, 45.60);
    EXPECT_EQ(stage.Port.Trace().size(), plainWire.size() * 20) << c.Name;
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

// The hex dump on the trace's own file (by its name, or another spelling of it) would mix two
// formats that no reader takes: it is not written, and the trace's header says so.
TEST(TraceFile, TheHexDumpOnTheTracesOwnFileIsRefused) {
  ScratchDir dir;
  std::filesystem::create_directories(dir.Path("logs"));
  const std::string path = dir.Path("logs/t.log");
  const std::string spellings[] = {path, dir.Path("logs/../logs/./t.log")};
  for (const std::string& hex : spellings) {
    std::filesystem::remove(path);
    drvtest::Stage stage;
    trace::Settings s;
    s.Path = path;
    s.HexPath = hex;
    {
      TTracedDriver d(nullptr, &stage.Port, nullptr, s);
      d.Start(3, 0, 0);
    }
    const Lines lines = ScratchDir::Lines(path);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("; the hex dump at " + hex + " not written: it names this file"), std::string::npos)
        << lines[0];
    for (const std::string& line : lines) {
      EXPECT_FALSE(StartsWith(line, "O ") || StartsWith(line, "I ") || StartsWith(line, "000000 ")) << line;
      EXPECT_FALSE(StartsWith(line, "# text2pcap")) << line;
    }
    EXPECT_TRUE(
        std::any_of(lines.begin(), lines.end(), [](const std::string& L) { return trace::Body(L) == "ch03 > 10"; }));
  }
}

} // namespace
