// Surroundings that a driver test sets up for itself and that are put back afterwards.
#pragma once

#include <cfenv>
#include <cstdint>
#include <memory>
#include <string>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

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

// A rounding mode of the host's for the scope (std::fesetround: the x87 and the SSE unit alike).
class ScopedRoundingMode {
public:
  explicit ScopedRoundingMode(int Mode) : Previous(std::fegetround()) { std::fesetround(Mode); }
  ~ScopedRoundingMode() { std::fesetround(Previous); }
  ScopedRoundingMode(const ScopedRoundingMode&) = delete;
  ScopedRoundingMode& operator=(const ScopedRoundingMode&) = delete;

private:
  int Previous;
};

// The FPU's mode bits as the host left them (control word and MXCSR without the status flags),
// to show that the driver puts them back.
struct FpuModes {
  uint16_t ControlWord = 0;
  uint32_t Csr = 0;
  bool operator==(const FpuModes&) const = default;
};
inline FpuModes CurrentFpuModes() {
  FpuModes m;
#if defined(__i386__) || defined(__x86_64__)
  __asm__ volatile("fnstcw %0" : "=m"(m.ControlWord));
#endif
#if defined(__SSE__)
  m.Csr = _mm_getcsr() & ~0x3Fu;
#endif
  return m;
}

} // namespace drvtest
