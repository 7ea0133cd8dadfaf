// The trace's file on what a POSIX path can name besides a file: a FIFO or a pipe (no reader, a
// reader that stops reading or goes away), a socket, a terminal (the stand-in for a device:
// the null device itself is never touched), a symbolic link; and a disk that takes only part of
// a write, and a file removed while written. Whatever may hang or kill runs in a child process
// that is given a few seconds.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "driver/TracedDriver.h"
#include "tests/support/DriverTest.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/posix/UnwritablePlaces.h"
#include "tests/trace/TraceFiles.h"
#include "trace/TraceFile.h"
#include "trace/TraceLines.h"

namespace {

using drvtest::ScratchDir;
using tracetest::ImmediateRetry;
using tracetest::Lines;

bool StartsWith(const std::string& Text, const std::string& Start) { return Text.rfind(Start, 0) == 0; }

// Body in a child process (tests/support/posix/UnwritablePlaces.h), with SIGPIPE as a host has
// it: 0 when its checks held, 101 when it hung or a signal ended it.
int InChild(const std::function<int()>& Body) {
  return platform_test::InChild(
      [&] {
        signal(SIGPIPE, SIG_DFL);
        return Body();
      },
      false);
}

std::string Line(int I) { return "line " + std::to_string(I) + " " + std::string(90, '.') + "\n"; }

// What could hold the host up or kill it is not written: no write waits, none raises SIGPIPE,
// and once the path names a file again, that file says why the lines meanwhile were lost.
TEST(TraceFileKinds, APipeOrASocketAtThePathIsRefusedWithoutWaiting) {
  ImmediateRetry retry;
  ScratchDir dir;
  struct Case {
    const char* Name;
    // Makes it; the descriptors that stand for its reader go into Fds.
    std::function<std::string(std::vector<int>& Fds)> Make;
    const char* Reason; // in the file that follows; none: the path can hold no file
  };
  const std::string fifoReason = "a FIFO or pipe, which the trace does not write: its reader could hold the host up";
  const Case cases[] = {
      {"a FIFO without a reader",
       [&](std::vector<int>&) {
         mkfifo(dir.Path("alone").c_str(), 0666);
         return dir.Path("alone");
       },
       fifoReason.c_str()},
      {"a FIFO whose reader reads nothing, then goes",
       [&](std::vector<int>& Fds) {
         mkfifo(dir.Path("read").c_str(), 0666);
         Fds.push_back(open(dir.Path("read").c_str(), O_RDONLY | O_NONBLOCK));
         return dir.Path("read");
       },
       fifoReason.c_str()},
      {"a pipe by its descriptor",
       [&](std::vector<int>& Fds) {
         int fds[2] = {-1, -1};
         if (pipe(fds) != 0) return std::string("/nonexistent");
         Fds.push_back(fds[0]);
         Fds.push_back(fds[1]);
         return "/dev/fd/" + std::to_string(fds[1]);
       },
       nullptr},
      {"a socket",
       [&](std::vector<int>& Fds) {
         const std::string path = dir.Path("socket");
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         path.copy(address.sun_path, sizeof address.sun_path - 1);
         const int s = socket(AF_UNIX, SOCK_STREAM, 0);
         bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
         listen(s, 1);
         Fds.push_back(s);
         return path;
       },
       "a socket, which the trace does not write"},
  };
  for (const Case& c : cases) {
    const int failed = InChild([&] {
      std::vector<int> fds;
      const std::string path = c.Make(fds);
      trace::TraceFile file(path, trace::FileOptions{});
      // Far more than a pipe holds.
      for (int i = 0; i < 2000; ++i) file.Write(Line(i));
      for (int fd : fds) close(fd);
      for (int i = 0; i < 10; ++i) file.Write(Line(i));
      if (c.Reason == nullptr) return 0;
      unlink(path.c_str());
      file.Write("back\n");
      const Lines lines = ScratchDir::Lines(path);
      if (lines.size() != 3 || !StartsWith(lines[0], "# vesk trace file 1; ")) return 1;
      if (lines[1] != "# 2010 lines lost: cannot open: " + std::string(c.Reason)) return 2;
      return lines[2] == "back" ? 0 : 3;
    });
    EXPECT_EQ(failed, 0) << c.Name;
  }

  // A driver whose trace and hex dump are FIFOs without a reader is made, works and goes.
  const int failed = InChild([&] {
    mkfifo(dir.Path("trace").c_str(), 0666);
    mkfifo(dir.Path("hex").c_str(), 0666);
    drvtest::Stage stage;
    trace::Settings s;
    s.Path = dir.Path("trace");
    s.HexPath = dir.Path("hex");
    TTracedDriver d(nullptr, &stage.Port, nullptr, s);
    d.Start(3, 0, 0);
    return 0;
  });
  EXPECT_EQ(failed, 0) << "a driver traced to FIFOs";
}

// A pseudo-terminal for a device: written as it is, never rotated whatever its limit, and a
// device that takes nothing (a terminal that nobody reads) keeps no write waiting.
TEST(TraceFileKinds, ADeviceIsWrittenWithoutRotation) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminal";
  const std::string name = ptsname(master);
  const int slave = open(name.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  std::string text;
  auto drain = [&] {
    char buf[4096];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  };
  {
    trace::FileOptions options;
    options.LimitBytes = 300;
    trace::TraceFile file(name, options);
    for (int i = 0; i < 20; ++i) {
      file.Write(Line(i));
      drain();
    }
  }
  const Lines lines = tracetest::SplitLines(text);
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_TRUE(StartsWith(lines[0], "# vesk trace file 1; ")) << lines[0];
  for (int i = 0; i < 20; ++i) EXPECT_EQ(lines[i + 1] + "\n", Line(i));
  EXPECT_FALSE(std::filesystem::exists(name + ".1"));

  const int failed = InChild([&] {
    trace::TraceFile file(name, trace::FileOptions{});
    for (int i = 0; i < 5000; ++i) file.Write(Line(i));
    return 0;
  });
  EXPECT_EQ(failed, 0) << "a terminal that nobody reads";
  close(slave);
  close(master);
}

// The rotation of a file that a symbolic link leads to: the file's generations lie beside it
// and the link stays. The hex dump through a link to the trace's file is refused, whether the
// file is there yet or not.
TEST(TraceFileKinds, ALinkStaysAndItsFileIsRotatedBesideIt) {
  ScratchDir dir;
  std::filesystem::create_directories(dir.Path("real"));
  const std::string link = dir.Path("t.log");
  std::filesystem::create_symlink("real/target.log", link);
  {
    trace::FileOptions options;
    options.LimitBytes = 300;
    options.Generations = 3;
    trace::TraceFile file(link, options);
    for (int i = 0; i < 12; ++i) file.Write(Line(i));
  }
  ASSERT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link), "real/target.log");
  const std::string target = dir.Path("real/target.log");
  EXPECT_TRUE(std::filesystem::exists(target + ".1") || std::filesystem::exists(target + ".1.gz"));
  EXPECT_GE(tracetest::TraceFiles(target).size(), 3u);
  for (const char* beside : {".1", ".1.gz", ".2", ".2.gz"}) EXPECT_FALSE(std::filesystem::exists(link + beside));

  for (const char* trace : {"t.log", "new.log"}) {
    std::filesystem::remove(dir.Path("hex"));
    std::filesystem::create_symlink(trace, dir.Path("hex"));
    drvtest::Stage stage;
    trace::Settings s;
    s.Path = dir.Path(trace);
    s.HexPath = dir.Path("hex");
    {
      TTracedDriver d(nullptr, &stage.Port, nullptr, s);
      d.Start(3, 0, 0);
    }
    const Lines lines = tracetest::FileLines(s.Path);
    ASSERT_FALSE(lines.empty()) << trace;
    const std::string note = "the hex dump at " + s.HexPath + " not written: it names this file";
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& L) {
      return L.find(note) != std::string::npos;
    })) << trace;
    for (const std::string& line : lines) EXPECT_FALSE(StartsWith(line, "000000 ")) << trace << ": " << line;
  }
}

// A disk that takes only the first bytes of a write (here: the file size limit of the process):
// the part written is cut off again, so the lost lines' note begins a line of its own.
TEST(TraceFileKinds, AWriteThatOnlyPartlyLandsLeavesNoPartOfALine) {
  ImmediateRetry retry;
  ScratchDir dir;
  const std::string path = dir.Path("t.log");
  const int failed = InChild([&] {
    trace::TraceFile file(path, trace::FileOptions{});
    file.Write("first\n");
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlimit tight{static_cast<rlim_t>(std::filesystem::file_size(path) + 20), limit.rlim_max};
    signal(SIGXFSZ, SIG_IGN);
    if (setrlimit(RLIMIT_FSIZE, &tight) != 0) return 1;
    file.Write(std::string(60, 'a') + "\n");
    file.Write(std::string(60, 'b') + "\n");
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    file.Write("third\n");
    return 0;
  });
  ASSERT_EQ(failed, 0);
  const Lines lines = ScratchDir::Lines(path);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(StartsWith(lines[0], "# vesk trace file 1; ")) << lines[0];
  EXPECT_EQ(lines[1], "first");
  EXPECT_TRUE(StartsWith(lines[2], "# 2 lines lost: cannot write: ")) << lines[2];
  EXPECT_EQ(lines[3], "third");
}

TEST(TraceFileKinds, AFileRemovedWhileWrittenIsReopened) {
  tracetest::ExpectReopened({"removed", [](const std::string& P) { std::filesystem::remove(P); }, true});
}

} // namespace
