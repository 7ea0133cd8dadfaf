// Places where a POSIX mode file cannot be written, for the INI writer's tests and the driver's:
// each made under a fresh directory, with what a reader then gets. A child process runs the
// checks as an unprivileged user, whom permissions bind.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "tests/support/posix/TestFiles.h"

namespace platform_test {

namespace fs = std::filesystem;

inline const std::string kOld = "; modes of the forecourt\r\n[VESK]\r\nMode1=0\r\nMode7=1\r\n[VESK01]\r\nPort=3\r\n";

inline std::set<std::string> Listing(const fs::path& Dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(Dir)) names.insert(entry.path().filename().string());
  return names;
}

constexpr uid_t kNobody = 65534;

// In a child process: goes on as an unprivileged user when this process is root (whom a
// read-only directory does not stop); false when it could not.
inline bool DropPrivileges() { return geteuid() != 0 || (setgid(kNobody) == 0 && setuid(kNobody) == 0); }

// Runs Body in a child process, as an unprivileged user when this process is root. Body returns
// 0 when its checks hold, else the number of the first check that failed. Returns that number,
// -1 when the child could not drop its privileges, 101 when it did not end by itself within a
// few seconds (it hung, or a signal ended it), 102 when Body raised (the child never goes on
// with the tests).
inline int InChild(const std::function<int()>& Body, bool Unprivileged = true) {
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(5);
    if (Unprivileged && !DropPrivileges()) _exit(100);
    try {
      _exit(Body());
    } catch (...) {
      _exit(102);
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return 101;
  return WEXITSTATUS(status) == 100 ? -1 : WEXITSTATUS(status);
}

// A folder that the unprivileged child may write in, so that only the file itself stops a write.
inline fs::path OpenFolder(const fs::path& Dir) {
  fs::create_directory(Dir / "rw");
  chmod((Dir / "rw").c_str(), 0777);
  return Dir / "rw";
}

inline std::string OldFileWithMode(const fs::path& Dir, mode_t Mode) {
  const std::string path = (OpenFolder(Dir) / "cnf.INI").string();
  WriteFile(path, kOld);
  chmod(path.c_str(), Mode);
  return path;
}

// A file that the unprivileged child may write, in a folder where it may not create one (as a
// system folder often is): no temporary file can be made beside it, so it is written in place.
inline std::string FileInClosedFolder(const fs::path& Dir, const std::string& Content) {
  fs::create_directory(Dir / "closed");
  const std::string path = (Dir / "closed" / "cnf.INI").string();
  WriteFile(path, Content);
  chmod(path.c_str(), 0666);
  chmod((Dir / "closed").c_str(), 0555);
  return path;
}

// A place where the mode file cannot be written, and what it held before.
struct Unwritable {
  const char* Name;
  // Makes it under Dir; returns the mode file's path. The old file, if the place has one, holds kOld.
  std::function<std::string(const fs::path& Dir)> Make;
  bool HasOldFile = false;
  bool ReadsOld = false; // a reader gets the old file's values; else the defaults
  bool ReadOnly = false; // only a user whom permissions bind is stopped
  fs::file_type Kind;    // of what stands at the path (a link followed), before and after
};

inline const Unwritable kPlaces[] = {
    {.Name = "missing directory",
     .Make = [](const fs::path& Dir) { return (Dir / "missing" / "cnf.INI").string(); },
     .Kind = fs::file_type::not_found},
    {.Name = "path is a folder",
     .Make =
         [](const fs::path& Dir) {
           fs::create_directory(Dir / "cnf.INI");
           return (Dir / "cnf.INI").string();
         },
     .Kind = fs::file_type::directory},
    {.Name = "read-only directory",
     .Make =
         [](const fs::path& Dir) {
           fs::create_directory(Dir / "ro");
           WriteFile((Dir / "ro" / "cnf.INI").string(), kOld);
           chmod((Dir / "ro").c_str(), 0555);
           return (Dir / "ro" / "cnf.INI").string();
         },
     .HasOldFile = true,
     .ReadsOld = true,
     .ReadOnly = true,
     .Kind = fs::file_type::regular},
    {.Name = "read-only file",
     .Make = [](const fs::path& Dir) { return OldFileWithMode(Dir, 0444); },
     .HasOldFile = true,
     .ReadsOld = true,
     .Kind = fs::file_type::regular},
    {.Name = "unreadable file",
     .Make = [](const fs::path& Dir) { return OldFileWithMode(Dir, 0222); },
     .HasOldFile = true,
     .Kind = fs::file_type::regular},
    // Opening a FIFO for reading waits for a writer: the reader and the writer must not open it.
    {.Name = "FIFO",
     .Make =
         [](const fs::path& Dir) {
           const std::string path = (OpenFolder(Dir) / "cnf.INI").string();
           mkfifo(path.c_str(), 0666);
           return path;
         },
     .Kind = fs::file_type::fifo},
    {.Name = "link to a FIFO",
     .Make =
         [](const fs::path& Dir) {
           const fs::path folder = OpenFolder(Dir);
           mkfifo((folder / "pipe").c_str(), 0666);
           fs::create_symlink(folder / "pipe", folder / "cnf.INI");
           return (folder / "cnf.INI").string();
         },
     .Kind = fs::file_type::fifo},
    {.Name = "socket",
     .Make =
         [](const fs::path& Dir) {
           const std::string path = (OpenFolder(Dir) / "cnf.INI").string();
           sockaddr_un address{};
           address.sun_family = AF_UNIX;
           path.copy(address.sun_path, sizeof address.sun_path - 1);
           const int s = socket(AF_UNIX, SOCK_STREAM, 0);
           bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
           close(s);
           return path;
         },
     .Kind = fs::file_type::socket},
    {.Name = "link to a device",
     .Make =
         [](const fs::path& Dir) {
           const fs::path folder = OpenFolder(Dir);
           fs::create_symlink("/dev/null", folder / "cnf.INI");
           return (folder / "cnf.INI").string();
         },
     .Kind = fs::file_type::character},
};

} // namespace platform_test
