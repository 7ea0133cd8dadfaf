// Surroundings that a driver test sets up for itself and that are put back afterwards.
#pragma once

#include <memory>
#include <string>

namespace drvtest {

// A mode file of the test's own. POSIX: WINDIR points at a fresh directory for the scope.
// Windows: the Windows directory's cnf.INI is kept aside and put back at the end of the scope.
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

private:
  struct Saved;
  std::unique_ptr<Saved> State;
};

// Floating-point traps on division by zero, invalid operations and overflow for the scope, as
// a Delphi host runs: a driver that divides by zero or converts an out-of-range value ends the
// test program with a floating-point exception.
class ScopedFpTraps {
public:
  ScopedFpTraps();
  ~ScopedFpTraps();
  ScopedFpTraps(const ScopedFpTraps&) = delete;
  ScopedFpTraps& operator=(const ScopedFpTraps&) = delete;

private:
  unsigned Previous;
};

// The x87 FPU at 53-bit precision for the scope, as hosts built with MSVC's runtime run it.
class ScopedDoublePrecisionFpu {
public:
  ScopedDoublePrecisionFpu();
  ~ScopedDoublePrecisionFpu();
  ScopedDoublePrecisionFpu(const ScopedDoublePrecisionFpu&) = delete;
  ScopedDoublePrecisionFpu& operator=(const ScopedDoublePrecisionFpu&) = delete;

private:
  unsigned Previous;
};

} // namespace drvtest
