// The driver's mode file, cnf.INI in the Windows directory, held for a scope: the scope starts
// with no file, and whatever was there before comes back when it ends. Needs nothing of the
// driver, so the outside host (tests/host), which loads the library as a host does, uses it too.
#pragma once

#include <memory>
#include <string>

namespace drvtest {

// POSIX: WINDIR points at a fresh directory for the scope. Windows: the Windows directory's
// cnf.INI is kept aside and put back at the end of the scope.
class ModeFileSandbox {
public:
  ModeFileSandbox();
  ~ModeFileSandbox();
  ModeFileSandbox(const ModeFileSandbox&) = delete;
  ModeFileSandbox& operator=(const ModeFileSandbox&) = delete;

  // The file that the driver reads and writes, as a native path.
  std::string Path() const;
  // Replaces the file's content; Remove leaves no file at all.
  void Write(const std::string& Content);
  void Remove();
  // The file's content, empty when there is none.
  std::string Read() const;
  // Puts a directory where the file should be, so that every write of the file fails.
  void BlockWrites();
  // POSIX: makes the Windows directory a new one named Folder (UTF-8) inside the sandbox, with no
  // file in it, and answers true. Windows: the Windows directory stays; false.
  bool MoveInto(const std::string& Folder);

private:
  struct Saved;
  std::unique_ptr<Saved> State;
};

} // namespace drvtest
