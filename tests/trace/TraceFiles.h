// What the tests of the trace's files share: a retry at once, a writer that says when it opens
// and closes a file, and a trace's files read back (plain or gzip'd) in the order of their serials.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/FileEntries.h"
#include "tests/support/ScratchDir.h"
#include "trace/Generations.h"
#include "trace/TraceFile.h"

namespace tracetest {

using Lines = std::vector<std::string>;

// A failed file, or one that could not be rotated, is tried again at its next line for the scope.
struct ImmediateRetry {
  std::chrono::milliseconds Previous = trace::TraceFile::SetRetryInterval(std::chrono::milliseconds(0));
  ~ImmediateRetry() { trace::TraceFile::SetRetryInterval(Previous); }
};

// A writer whose Opening and Closing lines say so, and how often each was asked for.
struct MarkWriter final : trace::FileWriter {
  std::string Closing() override {
    ++Closed;
    return "closing\n";
  }
  std::string Opening() override {
    ++Opened;
    return "opening\n";
  }
  int Opened = 0;
  int Closed = 0;
};

inline Lines SplitLines(const std::string& Text) {
  Lines lines;
  std::size_t at = 0;
  while (at < Text.size()) {
    std::size_t end = Text.find('\n', at);
    if (end == std::string::npos) {
      lines.push_back(Text.substr(at) + "<no line end>");
      break;
    }
    lines.push_back(Text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// A file's lines, plain or gzip'd; none when it cannot be read.
inline Lines FileLines(const std::string& Path) {
  std::string text;
  if (!trace::ReadTraceText(Path, text)) return {};
  return SplitLines(text);
}

// The serial in a file header line, 0 for another line.
inline uint64_t SerialOf(const std::string& Line) {
  const std::string head = "# vesk trace file ";
  return Line.rfind(head, 0) == 0 ? std::strtoull(Line.c_str() + head.size(), nullptr, 10) : 0;
}

// Every file of the trace at Base (the file and its generations, plain or gzip'd), by serial.
inline std::map<uint64_t, Lines> TraceFiles(const std::string& Base) {
  std::map<uint64_t, Lines> files;
  std::vector<std::string> names = {Base};
  for (int n = 1; n <= 99; ++n) {
    names.push_back(Base + "." + std::to_string(n));
    names.push_back(Base + "." + std::to_string(n) + ".gz");
  }
  for (const std::string& name : names) {
    // By the platform's own calls, which take a name's bytes as the trace does.
    if (plat::KindAndSizeAt(name).Kind == plat::FileKind::None) continue;
    Lines lines = FileLines(name);
    const uint64_t serial = lines.empty() ? 0 : SerialOf(lines.front());
    EXPECT_NE(serial, 0u) << name << " has no file header";
    EXPECT_EQ(files.count(serial), 0u) << name << ": serial " << serial << " twice";
    files[serial] = std::move(lines);
  }
  return files;
}

// The bytes all the files in Dir take.
inline uint64_t BytesIn(const std::string& Dir) {
  uint64_t bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Dir))
    if (entry.is_regular_file()) bytes += entry.file_size();
  return bytes;
}

// A trace's file taken away while it is written, and what then stands at its path.
struct TakenAway {
  const char* Name;
  void (*Take)(const std::string& Path);
  bool Empty; // nothing, so the trace begins a new file there (else a file of someone else's)
};

// The trace notices that its path no longer names the file it writes and goes on in the file
// at the path, which says so and begins with the writers' opening lines.
inline void ExpectReopened(const TakenAway& C) {
  ImmediateRetry retry;
  drvtest::ScratchDir dir;
  const std::string path = dir.Path("t.log");
  trace::TraceFile file(path, trace::FileOptions{});
  MarkWriter writer;
  file.Join(writer);
  file.Write("one\n");
  C.Take(path);
  file.Write("two\n");
  file.Leave(writer);
  const Lines lines = drvtest::ScratchDir::Lines(path);
  ASSERT_EQ(lines.size(), 4u) << C.Name;
  if (C.Empty) {
    EXPECT_EQ(lines[0].rfind("# vesk trace file 2; begun ", 0), 0u) << C.Name << ": " << lines[0];
    EXPECT_NE(lines[0].find("; after file 1 begun "), std::string::npos) << lines[0];
  } else {
    EXPECT_EQ(lines[0], "someone's") << C.Name;
  }
  EXPECT_EQ(lines[1].rfind("# reopened: " + path + " no longer named the file being written", 0), 0u)
      << C.Name << ": " << lines[1];
  EXPECT_EQ(lines[2], "opening") << C.Name;
  EXPECT_EQ(lines[3], "two") << C.Name;
}

} // namespace tracetest
