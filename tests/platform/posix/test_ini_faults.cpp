// The mode file's writer under fault: writes that cannot succeed raise EIniFileException and
// leave the old file whole (driver/posix/test_mode_file_io.cpp shows the driver's SetSetting then
// still storing the mode it sent), a file in the way that is no regular file is never waited on nor replaced, and a
// writer killed at any moment leaves a file that still parses with every key, and no temporary file for long.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>
#include <thread>

#include "platform/IniFile.h"
#include "tests/support/posix/TestFiles.h"
#include "tests/support/posix/UnwritablePlaces.h"
#include "vesk/Exceptions.h"

namespace {

namespace fs = std::filesystem;
using platform_test::InChild;
using platform_test::kNobody;
using platform_test::kOld;
using platform_test::kPlaces;
using platform_test::Listing;
using platform_test::OldFileWithMode;
using platform_test::ReadFile;
using platform_test::Unwritable;
using platform_test::WriteFile;

class IniWriterFaults : public ::testing::Test {
protected:
  platform_test::TempDir Dir;
};

TEST_F(IniWriterFaults, AFailingWriteRaisesAndLeavesTheOldFileWhole) {
  std::string skipped; // places that need an unprivileged user, when there is none
  for (const Unwritable& place : kPlaces) {
    SCOPED_TRACE(place.Name);
    platform_test::TempDir dir;
    chmod(dir.Path.c_str(), 0755); // the child may run as another user
    const std::string path = place.Make(dir.Path);
    const fs::path parent = fs::path(path).parent_path();
    const std::set<std::string> before = fs::exists(parent) ? Listing(parent) : std::set<std::string>{};
    const bool link = fs::is_symlink(path);
    ASSERT_EQ(fs::status(path).type(), place.Kind);

    const int failed = InChild([&] {
      if (place.ReadOnly && access(parent.c_str(), W_OK) == 0) return 1; // permissions do not bind this user
      if (plat::TIniFile(path).ReadInteger("VESK", "Mode7", -1) != (place.ReadsOld ? 1 : -1)) return 5;
      try {
        plat::TIniFile(path).WriteInteger("VESK", "Mode7", 2);
      } catch (const EIniFileException& e) {
        return e.Message.find("Unable to write to") == std::string::npos ? 3 : 0;
      } catch (...) {
        return 4;
      }
      return 2; // no exception
    });
    if (failed == -1 || failed == 1) {
      skipped += std::string(" ") + place.Name + ";";
      continue;
    }
    EXPECT_EQ(failed, 0) << "check " << failed
                         << ": 2 nothing raised, 3 not the writer's message, 4 another exception, 5 read not as "
                            "expected, 101 hung";
    if (place.HasOldFile) {
      EXPECT_EQ(ReadFile(path), kOld);
    }
    EXPECT_EQ(fs::status(path).type(), place.Kind) << "replaced";
    EXPECT_EQ(fs::is_symlink(path), link);
    if (fs::exists(parent)) {
      EXPECT_EQ(Listing(parent), before) << "a temporary file was left behind";
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << "no unprivileged user to try these as:" << skipped;
}

// Windows' read-only attribute stops administrators too: a file without any write permission bit
// is refused whoever writes, root included, and stays as it was.
TEST_F(IniWriterFaults, AReadOnlyFileIsRefusedForRootToo) {
  const std::string path = OldFileWithMode(Dir.Path, 0444);
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  EXPECT_THROW(plat::TIniFile(path).WriteInteger("VESK", "Mode7", 2), EIniFileException);
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
  EXPECT_EQ(after.st_mode & 07777, 0444u);
  EXPECT_EQ(ReadFile(path), kOld);
  EXPECT_EQ(Listing(fs::path(path).parent_path()), std::set<std::string>{"cnf.INI"});
}

struct Ownership {
  const char* Name;
  uid_t Uid;
  gid_t Gid;
  mode_t Mode;
};

// The replacement has the old file's owner, group and permissions; set-id bits too, which a
// change of owner clears.
TEST_F(IniWriterFaults, AReplacedFileKeepsItsOwnerGroupAndPermissions) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const Ownership cases[] = {
      {.Name = "another user's file", .Uid = kNobody, .Gid = kNobody, .Mode = 0640},
      {.Name = "a group other than the writer's", .Uid = 0, .Gid = kNobody, .Mode = 0664},
      {.Name = "set-id bits", .Uid = kNobody, .Gid = kNobody, .Mode = 06754},
  };
  const std::string path = Dir / "cnf.INI";
  for (const Ownership& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFile(path, kOld);
    ASSERT_EQ(chown(path.c_str(), c.Uid, c.Gid), 0);
    ASSERT_EQ(chmod(path.c_str(), c.Mode), 0);
    plat::TIniFile(path).WriteInteger("VESK", "Mode7", 2);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.Uid);
    EXPECT_EQ(st.st_gid, c.Gid);
    EXPECT_EQ(st.st_mode & 07777, c.Mode);
    EXPECT_EQ(plat::TIniFile(path).ReadInteger("VESK", "Mode7", -1), 2);
  }
}

// A user who may write another user's file, but cannot give the replacement that owner, is
// refused: the rename would hand the file over to the writer.
TEST_F(IniWriterFaults, AFileWhoseOwnerCannotBeKeptIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user's to try";
  chmod(Dir.Path.c_str(), 0755);
  const std::string path = OldFileWithMode(Dir.Path, 0666);
  const int failed = InChild([&] {
    try {
      plat::TIniFile(path).WriteInteger("VESK", "Mode7", 2);
    } catch (const EIniFileException&) {
      return 0;
    }
    return 2;
  });
  if (failed == -1) GTEST_SKIP() << "no unprivileged user to write as";
  EXPECT_EQ(failed, 0) << "check " << failed << ": 2 nothing raised";
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(ReadFile(path), kOld);
  EXPECT_EQ(Listing(fs::path(path).parent_path()), std::set<std::string>{"cnf.INI"});
}

// The temporary files of the target (by its name in any letter case) are a killed writer's
// leftovers: the next write removes them and leaves every other file.
TEST_F(IniWriterFaults, AWriteRemovesWhatKilledWritersLeftAndNothingElse) {
  struct Leftover {
    const char* Name;
    bool Stale = false; // a killed writer's: removed by the next write
  };
  const Leftover files[] = {
      {.Name = ".cnf.INI.4242.0.tmp", .Stale = true},
      {.Name = ".CNF.ini.17.305.tmp", .Stale = true},
      {.Name = ".cnf.INI.tmp"},
      {.Name = ".cnf.INI.1.tmp"},
      {.Name = ".cnf.INI.x.1.tmp"},
      {.Name = ".cnf.INI..1.tmp"},
      {.Name = ".other.ini.1.2.tmp"},
      {.Name = "cnf.INI.1.2.tmp"},
      {.Name = ".cnf.INI.1.2.tmp.bak"},
      {.Name = ".cnf.INI.1.2.tmpx"},
  };
  const std::string path = Dir / "cnf.INI";
  WriteFile(path, kOld);
  std::set<std::string> kept{"cnf.INI"};
  for (const Leftover& f : files) {
    WriteFile(Dir / f.Name, "[VESK]\r\nMode7=0\r\n");
    if (!f.Stale) kept.insert(f.Name);
  }
  plat::TIniFile(path).WriteInteger("VESK", "Mode7", 2);
  EXPECT_EQ(Listing(Dir.Path), kept);
  EXPECT_EQ(plat::TIniFile(path).ReadInteger("VESK", "Mode7", -1), 2);
}

// A writer killed at random moments of a loop that rewrites all 32 keys, value after value: after
// each kill the first keys read as the loop's latest value and the others as the one before (or
// as the last round left them), so the file is as one write or the next left it, and it keeps
// its other lines. Replacing
// the file, a killed writer may leave its temporary file behind, never a part of the mode file,
// and the next write removes it; writing in place (a folder that takes no new file), it may leave
// a journal, from which readers take the content and which the next write finishes.
TEST_F(IniWriterFaults, AWriterKilledMidLoopLeavesTheFileOfOneWriteOrTheNext) {
  struct KillCase {
    const char* Name;
    bool InPlace;
  };
  const KillCase cases[] = {{.Name = "replacing the file", .InPlace = false},
                            {.Name = "writing in place", .InPlace = true}};
  std::string content = "; modes of the forecourt\r\n[VESK]\r\n";
  for (int ch = 1; ch <= 32; ++ch) content += "Mode" + std::to_string(ch) + "=0\r\n";
  content += "[VESK01]\r\nPort=3\r\n";

  std::string skipped;
  for (const KillCase& c : cases) {
    SCOPED_TRACE(c.Name);
    platform_test::TempDir dir;
    chmod(dir.Path.c_str(), 0755); // the writer in place runs as another user
    std::string path = (dir.Path / "cnf.INI").string();
    if (c.InPlace)
      path = platform_test::FileInClosedFolder(dir.Path, content);
    else
      WriteFile(path, content);
    const fs::path folder = fs::path(path).parent_path();
    // The writer in place, as a user whom the folder's permissions bind; the other as this one.
    const auto asWriter = [&](const std::function<int()>& Body) {
      if (!c.InPlace) return Body();
      return InChild([&] { return access(folder.c_str(), W_OK) == 0 ? 100 : Body(); });
    };
    if (const int ready = asWriter([] { return 0; }); ready != 0) {
      skipped += std::string(" ") + c.Name + ";";
      continue;
    }

    std::mt19937 random(20261218); // fixed: a failure repeats
    std::uniform_int_distribution<int> delayUs(0, 20000);
    bool changed = false;
    std::vector<int32_t> before(33, 0); // by channel, as the last round left them
    for (int round = 0; round < 25; ++round) {
      const int32_t base = (round + 1) * 1000000; // each round's values above every earlier one
      const int delay = delayUs(random);
      SCOPED_TRACE("round " + std::to_string(round) + ", killed after " + std::to_string(delay) + " us");
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        if (c.InPlace && !platform_test::DropPrivileges()) _exit(1);
        try {
          plat::TIniFile ini(path);
          for (int32_t value = base + 1;; ++value)
            for (int ch = 1; ch <= 32; ++ch) ini.WriteInteger("VESK", "Mode" + std::to_string(ch), value);
        } catch (...) {
        }
        _exit(2); // never on with the tests
      }
      std::this_thread::sleep_for(std::chrono::microseconds(delay));
      kill(pid, SIGKILL);
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer ended on its own";

      plat::TIniFile ini(path);
      std::vector<int32_t> now(33);
      std::string readout;
      for (int ch = 1; ch <= 32; ++ch) {
        now[ch] = ini.ReadInteger("VESK", "Mode" + std::to_string(ch), -1);
        readout += " " + std::to_string(now[ch]);
      }
      // The first `done` channels hold the newest value, the others the value before it.
      const int32_t newest = now[1];
      const int done = newest > base ? static_cast<int>(std::count(now.begin() + 1, now.end(), newest)) : 0;
      bool between = true;
      for (int ch = 1; ch <= 32; ++ch)
        between = between && (ch <= done          ? now[ch] == newest
                              : newest > base + 1 ? now[ch] == newest - 1
                                                  : now[ch] == before[ch]);
      EXPECT_TRUE(between) << "Mode1..Mode32:" << readout;
      changed = changed || done > 0;
      before = now;
      EXPECT_EQ(ini.ReadInteger("VESK01", "Port", -1), 3);
      EXPECT_EQ(ReadFile(path).rfind("; modes of the forecourt\r\n[VESK]\r\n", 0), 0u);
      for (const std::string& name : Listing(folder))
        if (name != "cnf.INI") {
          EXPECT_EQ(name.rfind(".cnf.INI.", 0), 0u) << "a stray file: " << name;
        }
    }
    EXPECT_TRUE(changed) << "no write landed before any kill: the test saw nothing";

    EXPECT_EQ(asWriter([&] {
                plat::TIniFile(path).WriteInteger("VESK", "Mode1", 0);
                return 0;
              }),
              0);
    EXPECT_EQ(Listing(folder), std::set<std::string>{"cnf.INI"}) << "a killed writer's temporary file stayed";
    const std::string end = "[VESK01]\r\nPort=3\r\n";
    const std::string now = ReadFile(path);
    EXPECT_EQ(now.substr(now.size() - std::min(now.size(), end.size())), end) << "left at the end:\n" << now;
    chmod(folder.c_str(), 0755);
  }
  if (!skipped.empty()) GTEST_SKIP() << "no unprivileged user to try these as:" << skipped;
}

} // namespace
