// Writers of one mode file in several processes take turns on an flock of the file's folder (a
// lock that leaves no file behind): no writer loses another's keys, a writer waits while another
// process holds the lock, and gives up on one that never lets go, within one wait however many
// writers wait with it. Readers wait the same way for a write in place, on the file's own lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/posix/TestFiles.h"
#include "vesk/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/IniPath.h"

namespace {

namespace fs = std::filesystem;
using platform_test::ReadFile;
using platform_test::WriteFile;
using namespace std::chrono_literals;

// The writers' wait shortened for a test.
struct ShortWait {
  explicit ShortWait(std::chrono::milliseconds Limit) : Previous(plat::ini::SetWriterLockWait(Limit)) {}
  ~ShortWait() { plat::ini::SetWriterLockWait(Previous); }
  ShortWait(const ShortWait&) = delete;
  ShortWait& operator=(const ShortWait&) = delete;
  std::chrono::milliseconds Previous;
};

class IniWriters : public ::testing::Test {
protected:
  platform_test::TempDir Dir;
  std::string File = Dir / "cnf.INI";

  std::set<std::string> Listing() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(Dir.Path)) names.insert(entry.path().filename().string());
    return names;
  }

  // A child process that takes the folder's lock as every writer does, signals, then runs Body
  // (which returns the child's exit code). The lock goes with the child.
  pid_t HoldFolderLock(const std::function<int()>& Body) {
    return HoldLock(Dir.Path.string(), O_RDONLY | O_DIRECTORY, [&](int) { return Body(); });
  }

  // The same with the exclusive lock of Path opened with Flags, which Body gets.
  pid_t HoldLock(const std::string& Path, int Flags, const std::function<int(int)>& Body) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      alarm(5);
      close(ready[0]);
      const int fd = open(Path.c_str(), Flags);
      if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(90);
      if (write(ready[1], "L", 1) != 1) _exit(91);
      _exit(Body(fd));
    }
    close(ready[1]);
    char c = 0;
    EXPECT_EQ(read(ready[0], &c, 1), 1) << "the child did not get the lock";
    close(ready[0]);
    return pid;
  }

  // A child that holds the lock of the folder, or of Path opened with Flags, until Release
  // closes the pipe.
  struct Holder {
    int Quit[2] = {-1, -1};
    pid_t Pid = -1;
    void Release() {
      if (Quit[1] >= 0) close(Quit[1]);
      Quit[1] = -1;
    }
  };
  Holder HoldUntilReleased() { return HoldUntilReleased(Dir.Path.string(), O_RDONLY | O_DIRECTORY); }
  Holder HoldUntilReleased(const std::string& Path, int Flags) {
    Holder h;
    EXPECT_EQ(pipe(h.Quit), 0);
    h.Pid = HoldLock(Path, Flags, [&](int) {
      close(h.Quit[1]);
      char c;
      return read(h.Quit[0], &c, 1) == 0 ? 0 : 1; // until the parent closes its end
    });
    close(h.Quit[0]);
    return h;
  }

  static int ExitCode(pid_t Pid) {
    int status = 0;
    waitpid(Pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
  }
};

// Another process reads the file under the lock, takes its time and replaces the file. A write
// that began meanwhile waits for it, and then keeps the other process's key.
TEST_F(IniWriters, AWriteWaitsWhileAnotherProcessReplacesTheFile) {
  WriteFile(File, "[VESK]\r\nMode1=0\r\n");
  const pid_t other = HoldFolderLock([&] {
    const std::string content = ReadFile(File);
    std::this_thread::sleep_for(300ms); // holding the lock, not a pause under test
    const std::string temp = Dir / "other-writer";
    WriteFile(temp, content + "[Other]\r\nKey=1\r\n");
    return std::rename(temp.c_str(), File.c_str()) == 0 ? 0 : 1;
  });
  plat::TIniFile(File).WriteInteger("VESK", "Mode1", 5);
  EXPECT_EQ(ExitCode(other), 0);

  plat::TIniFile ini(File);
  EXPECT_EQ(ini.ReadInteger("VESK", "Mode1", -1), 5) << "the other process overwrote this write";
  EXPECT_EQ(ini.ReadInteger("Other", "Key", -1), 1) << "this write overwrote the other process's";
}

// A lock that is never released fails the write in bounded time, with the file as it was; the
// next write, once the lock is free, goes through.
TEST_F(IniWriters, AWriterGivesUpOnALockThatIsNeverReleased) {
  const std::string old = "[VESK]\r\nMode1=0\r\n";
  WriteFile(File, old);
  ShortWait wait(100ms);
  Holder holder = HoldUntilReleased();

  try {
    plat::TIniFile(File).WriteInteger("VESK", "Mode1", 5);
    ADD_FAILURE() << "no exception";
  } catch (const EIniFileException& e) {
    EXPECT_NE(e.Message.find("locked"), std::string::npos) << e.Message;
  }
  EXPECT_EQ(ReadFile(File), old);
  EXPECT_EQ(Listing(), std::set<std::string>{"cnf.INI"});

  holder.Release();
  EXPECT_EQ(ExitCode(holder.Pid), 0);
  plat::TIniFile(File).WriteInteger("VESK", "Mode1", 5);
  EXPECT_EQ(plat::TIniFile(File).ReadInteger("VESK", "Mode1", -1), 5);
}

// Writers of this process that come at once while another process keeps the lock (channels,
// drivers and the dialog's save, on threads of their own) all give up after about one wait, not
// one after another: the bound covers each writer's whole wait, its turn among this process's
// writers included.
TEST_F(IniWriters, WritersThatComeAtOnceAllGiveUpWithinOneWait) {
  WriteFile(File, "[VESK]\r\n");
  constexpr auto kWait = 200ms;
  ShortWait wait(kWait);
  Holder holder = HoldUntilReleased();

  constexpr int kWriters = 8;
  std::chrono::steady_clock::duration took[kWriters] = {};
  bool raised[kWriters] = {};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      const auto start = std::chrono::steady_clock::now();
      try {
        plat::TIniFile(File).WriteInteger("VESK", "Mode" + std::to_string(w + 1), w);
      } catch (const EIniFileException&) {
        raised[w] = true;
      }
      took[w] = std::chrono::steady_clock::now() - start;
    });
  for (std::thread& t : writers) t.join();
  holder.Release();
  EXPECT_EQ(ExitCode(holder.Pid), 0);

  for (int w = 0; w < kWriters; ++w) {
    EXPECT_TRUE(raised[w]) << "writer " << w;
    // One after another, the last would take kWriters waits.
    EXPECT_LT(took[w], 3 * kWait) << "writer " << w << " took "
                                  << std::chrono::duration_cast<std::chrono::milliseconds>(took[w]).count() << " ms";
  }
  EXPECT_EQ(ReadFile(File), "[VESK]\r\n");
}

// A write in place holds the file's exclusive lock while the file is only partly written: a
// reader waits for it and reads the file as the write left it.
TEST_F(IniWriters, AReaderWaitsWhileAWriteInPlaceHoldsTheFile) {
  WriteFile(File, "[VESK]\r\nMode1=0\r\n");
  const pid_t writer = HoldLock(File, O_RDWR, [&](int Fd) {
    const std::string part = "[VESK]\r\nMode1=";
    const std::string whole = "[VESK]\r\nMode1=5\r\n";
    if (pwrite(Fd, part.data(), part.size(), 0) != static_cast<ssize_t>(part.size()) || ftruncate(Fd, 14) != 0)
      return 1;
    std::this_thread::sleep_for(300ms); // holding the lock, not a pause under test
    return pwrite(Fd, whole.data(), whole.size(), 0) == static_cast<ssize_t>(whole.size()) ? 0 : 1;
  });
  EXPECT_EQ(plat::TIniFile(File).ReadInteger("VESK", "Mode1", -1), 5) << "read the file half written";
  EXPECT_EQ(ExitCode(writer), 0);
}

// A lock that is never released holds a reader up no longer than a writer: it then reads the
// file as it is.
TEST_F(IniWriters, AReaderWaitsNoLongerThanAWriter) {
  WriteFile(File, "[VESK]\r\nMode1=4\r\n");
  constexpr auto kWait = 100ms;
  ShortWait wait(kWait);
  Holder holder = HoldUntilReleased(File, O_RDONLY);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(plat::TIniFile(File).ReadInteger("VESK", "Mode1", -1), 4);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3 * kWait);
  holder.Release();
  EXPECT_EQ(ExitCode(holder.Pid), 0);
}

// Two processes that write keys of one section at the same moment: every key of both ends with
// the last value its writer wrote.
TEST_F(IniWriters, TwoProcessesWritingAtOnceLoseNoKey) {
  WriteFile(File, "; both\r\n[VESK]\r\n");
  constexpr int kKeys = 16;
  constexpr int kRounds = 2;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t writers[2];
  for (int w = 0; w < 2; ++w) {
    writers[w] = fork();
    ASSERT_GE(writers[w], 0);
    if (writers[w] == 0) {
      alarm(20);
      close(go[1]);
      char c;
      if (read(go[0], &c, 1) != 0) _exit(1); // both start when the parent closes its end
      plat::TIniFile ini(File);
      for (int round = 1; round <= kRounds; ++round)
        for (int k = 1; k <= kKeys; ++k)
          ini.WriteInteger("VESK", "W" + std::to_string(w) + "Mode" + std::to_string(k), round * 100 + k);
      _exit(0);
    }
  }
  close(go[0]);
  close(go[1]);
  for (pid_t pid : writers) EXPECT_EQ(ExitCode(pid), 0);

  plat::TIniFile ini(File);
  int lost = 0;
  for (int w = 0; w < 2; ++w)
    for (int k = 1; k <= kKeys; ++k)
      if (ini.ReadInteger("VESK", "W" + std::to_string(w) + "Mode" + std::to_string(k), -1) != kRounds * 100 + k)
        ++lost;
  EXPECT_EQ(lost, 0) << "keys lost or stale of " << 2 * kKeys;
  EXPECT_EQ(Listing(), std::set<std::string>{"cnf.INI"});
}

} // namespace
