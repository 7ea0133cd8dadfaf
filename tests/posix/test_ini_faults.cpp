// The mode file's writer under fault: writes that cannot succeed raise EIniFileException and
// leave the old file whole (and the driver's SetSetting then keeps its stored mode), and a
// writer killed at any moment leaves a file that still parses with every key.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "PlatformTestFiles.h"
#include "platform/Exception.h"
#include "platform/IniFile.h"
#include "tests/support/FakeDispatcher.h"
#include "tests/support/TestDriver.h"

namespace {

namespace fs = std::filesystem;
using platform_test::ReadFile;
using platform_test::WriteFile;

const std::string kOld = "; modes of the forecourt\r\n[VESK]\r\nMode1=0\r\nMode7=1\r\n[VESK01]\r\nPort=3\r\n";

std::set<std::string> Listing(const fs::path& Dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(Dir)) names.insert(entry.path().filename().string());
  return names;
}

// Runs Body in a child process, as an unprivileged user when this process is root (whom a
// read-only directory does not stop). Body returns 0 when its checks hold, else the number of
// the first check that failed. Returns that number, or -1 when the child could not drop its
// privileges.
int InChild(const std::function<int()>& Body) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
    _exit(Body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return 101;
  return WEXITSTATUS(status) == 100 ? -1 : WEXITSTATUS(status);
}

// A place where the mode file cannot be written, and what it held before.
struct Unwritable {
  const char* Name;
  // Makes it under Dir; returns the mode file's path. The old file, if the place has one, holds kOld.
  std::function<std::string(const fs::path& Dir)> Make;
  bool HasOldFile;
  bool ReadOnly; // only a user whom permissions bind is stopped
};

const Unwritable kPlaces[] = {
    {"missing directory", [](const fs::path& Dir) { return (Dir / "missing" / "cnf.INI").string(); }, false, false},
    {"path is a folder",
     [](const fs::path& Dir) {
       fs::create_directory(Dir / "cnf.INI");
       return (Dir / "cnf.INI").string();
     },
     false, false},
    {"read-only directory",
     [](const fs::path& Dir) {
       fs::create_directory(Dir / "ro");
       WriteFile((Dir / "ro" / "cnf.INI").string(), kOld);
       chmod((Dir / "ro").c_str(), 0555);
       return (Dir / "ro" / "cnf.INI").string();
     },
     true, true},
};

class IniWriterFaults : public ::testing::Test {
protected:
  platform_test::TempDir Dir;
};

TEST_F(IniWriterFaults, AFailingWriteRaisesAndLeavesTheOldFileWhole) {
  for (const Unwritable& place : kPlaces) {
    SCOPED_TRACE(place.Name);
    platform_test::TempDir dir;
    chmod(dir.Path.c_str(), 0755); // the child may run as another user
    const std::string path = place.Make(dir.Path);
    const fs::path parent = fs::path(path).parent_path();
    const std::set<std::string> before = fs::exists(parent) ? Listing(parent) : std::set<std::string>{};

    const int failed = InChild([&] {
      if (place.ReadOnly && access(parent.c_str(), W_OK) == 0) return 1; // permissions do not bind this user
      try {
        plat::TIniFile(path).WriteInteger("VESK", "Mode7", 2);
      } catch (const EIniFileException& e) {
        return e.Message.find("Unable to write to") == std::string::npos ? 3 : 0;
      } catch (...) {
        return 4;
      }
      return 2; // no exception
    });
    if (failed == -1 || failed == 1) GTEST_SKIP() << "no unprivileged user to try the read-only directory as";
    EXPECT_EQ(failed, 0) << "check " << failed << ": 2 nothing raised, 3 not the writer's message, 4 another exception";
    if (place.HasOldFile) {
      EXPECT_EQ(ReadFile(path), kOld);
    }
    if (fs::exists(parent)) {
      EXPECT_EQ(Listing(parent), before) << "a temporary file was left behind";
    }
  }
}

// The driver sends the mode, tells the host nothing, and keeps the mode it had.
TEST_F(IniWriterFaults, SetSettingOnAnUnwritableFileSendsTheModeAndKeepsTheStoredOne) {
  for (const Unwritable& place : kPlaces) {
    SCOPED_TRACE(place.Name);
    platform_test::TempDir dir;
    chmod(dir.Path.c_str(), 0755);
    const std::string path = place.Make(dir.Path);
    if (fs::is_directory(path)) continue; // a folder where the file should be: the mode tests cover it
    platform_test::ScopedWindir windir(fs::path(path).parent_path().string());

    const int failed = InChild([&] {
      fake::Dispatcher port;
      TestDriver d(nullptr, &port);
      const int32_t before = d.Mode[7].Get();
      if (place.HasOldFile && before != 1) return 1; // the old file was read
      try {
        d.SetSetting(7, 0, 111, 0);
      } catch (...) {
        return 2;
      }
      const auto sent = port.Sent();
      if (sent.size() != 2 || sent[1] != std::vector<uint8_t>{0x70}) return 3;
      if (d.Mode[7].Get() != before) return 4;
      return 0;
    });
    if (failed == -1) GTEST_SKIP() << "no unprivileged user to try the read-only directory as";
    EXPECT_EQ(failed, 0) << "check " << failed
                         << ": 1 old mode not read, 2 raised, 3 mode not sent, 4 stored mode changed";
    if (place.HasOldFile) {
      EXPECT_EQ(ReadFile(path), kOld);
    }
  }
}

// A writer killed at random moments of a loop that rewrites all 32 keys: after each kill the file
// parses, holds every key with an integer and keeps its other lines. A killed writer may leave its
// temporary file behind, never a part of the mode file.
TEST_F(IniWriterFaults, AWriterKilledMidLoopLeavesAFileWithEveryKey) {
  const std::string path = Dir / "cnf.INI";
  std::string content = "; modes of the forecourt\r\n[VESK]\r\n";
  for (int ch = 1; ch <= 32; ++ch) content += "Mode" + std::to_string(ch) + "=0\r\n";
  content += "[VESK01]\r\nPort=3\r\n";
  WriteFile(path, content);

  std::mt19937 random(20261218); // fixed: a failure repeats
  std::uniform_int_distribution<int> delayUs(0, 20000);
  bool changed = false;
  for (int round = 0; round < 25; ++round) {
    const int delay = delayUs(random);
    SCOPED_TRACE("round " + std::to_string(round) + ", killed after " + std::to_string(delay) + " us");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      plat::TIniFile ini(path);
      for (int32_t value = 1;; ++value)
        for (int ch = 1; ch <= 32; ++ch) ini.WriteInteger("VESK", "Mode" + std::to_string(ch), value);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own";

    plat::TIniFile ini(path);
    for (int ch = 1; ch <= 32; ++ch) {
      const int32_t value = ini.ReadInteger("VESK", "Mode" + std::to_string(ch), -1);
      EXPECT_GE(value, 0) << "Mode" << ch << " is missing or not an integer";
      changed = changed || value > 0;
    }
    EXPECT_EQ(ini.ReadInteger("VESK01", "Port", -1), 3);
    const std::string now = ReadFile(path);
    EXPECT_EQ(now.rfind("; modes of the forecourt\r\n[VESK]\r\n", 0), 0u);
    for (const std::string& name : Listing(Dir.Path))
      if (name != "cnf.INI") {
        EXPECT_EQ(name.rfind(".cnf.INI.", 0), 0u) << "a stray file: " << name;
      }
  }
  EXPECT_TRUE(changed) << "no write landed before any kill: the test saw nothing";
}

} // namespace
