// Writers of one mode file in several processes take turns on an flock of the file's folder (a
// lock that leaves no file behind): no writer loses another's keys, a writer waits while another
// process holds the lock, and gives up on one that never lets go.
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

#include "tests/support/posix/TestFiles.h"
#include "vesk/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/IniPath.h"

namespace {

namespace fs = std::filesystem;
using platform_test::ReadFile;
using platform_test::WriteFile;
using namespace std::chrono_literals;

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
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      alarm(5);
      close(ready[0]);
      const int dir = open(Dir.Path.c_str(), O_RDONLY | O_DIRECTORY);
      if (dir < 0 || flock(dir, LOCK_EX) != 0) _exit(90);
      if (write(ready[1], "L", 1) != 1) _exit(91);
      _exit(Body());
    }
    close(ready[1]);
    char c = 0;
    EXPECT_EQ(read(ready[0], &c, 1), 1) << "the child did not get the lock";
    close(ready[0]);
    return pid;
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
  struct ShortWait {
    std::chrono::milliseconds Previous = plat::ini::SetWriterLockWait(100ms);
    ~ShortWait() { plat::ini::SetWriterLockWait(Previous); }
  } wait;
  int quit[2];
  ASSERT_EQ(pipe(quit), 0);
  const pid_t holder = HoldFolderLock([&] {
    close(quit[1]);
    char c;
    return read(quit[0], &c, 1) == 0 ? 0 : 1; // until the parent closes its end
  });
  close(quit[0]);

  try {
    plat::TIniFile(File).WriteInteger("VESK", "Mode1", 5);
    ADD_FAILURE() << "no exception";
  } catch (const EIniFileException& e) {
    EXPECT_NE(e.Message.find("locked"), std::string::npos) << e.Message;
  }
  EXPECT_EQ(ReadFile(File), old);
  EXPECT_EQ(Listing(), std::set<std::string>{"cnf.INI"});

  close(quit[1]);
  EXPECT_EQ(ExitCode(holder), 0);
  plat::TIniFile(File).WriteInteger("VESK", "Mode1", 5);
  EXPECT_EQ(plat::TIniFile(File).ReadInteger("VESK", "Mode1", -1), 5);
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
