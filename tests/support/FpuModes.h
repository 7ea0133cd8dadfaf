// The floating-point modes of a host, set for a scope and put back afterwards, and the modes as
// they stand, to show that the driver leaves them as the host set them.
#pragma once

#include <cfenv>
#include <cstdint>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace drvtest {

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
