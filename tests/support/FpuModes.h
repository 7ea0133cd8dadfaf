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

// A host that unmasks every floating-point exception, the precision exception included, for the
// scope: on x87 control word 0x0440 (nothing masked, 24-bit precision, rounding down), on SSE
// nothing masked and rounding down. Any inexact result of the program's own traps now, so the
// scope must hold only calls of the driver and exact arithmetic; flags are cleared on the way in
// and out. What the driver left is read with Left().
class ScopedUnmaskedFpu {
public:
  static constexpr uint16_t kControlWord = 0x0440;
  static constexpr uint32_t kCsr = 0x2000;

  ScopedUnmaskedFpu() {
#if defined(__i386__) || defined(__x86_64__)
    __asm__ volatile("fnstcw %0" : "=m"(PreviousControlWord)::"memory");
    const uint16_t cw = kControlWord;
    __asm__ volatile("fnclex\n\tfldcw %0" ::"m"(cw) : "memory");
#endif
#if defined(__SSE__)
    PreviousCsr = _mm_getcsr();
    _mm_setcsr(kCsr);
#endif
  }
  ~ScopedUnmaskedFpu() {
#if defined(__i386__) || defined(__x86_64__)
    __asm__ volatile("fnclex\n\tfldcw %0" ::"m"(PreviousControlWord) : "memory");
#endif
#if defined(__SSE__)
    _mm_setcsr(PreviousCsr & ~0x3Fu);
#endif
  }
  ScopedUnmaskedFpu(const ScopedUnmaskedFpu&) = delete;
  ScopedUnmaskedFpu& operator=(const ScopedUnmaskedFpu&) = delete;

  // The x87 control word and status word and the MXCSR as they stand.
  struct State {
    uint16_t ControlWord = 0;
    uint16_t StatusWord = 0;
    uint32_t Csr = 0;
    // Exception flags that an unmasked exception has left pending for the next x87 instruction.
    uint16_t PendingX87() const { return static_cast<uint16_t>(StatusWord & ~ControlWord & 0x3F); }
  };
  static State Left() {
    State s;
#if defined(__i386__) || defined(__x86_64__)
    __asm__ volatile("fnstcw %0\n\tfnstsw %1" : "=m"(s.ControlWord), "=m"(s.StatusWord)::"memory");
#endif
#if defined(__SSE__)
    s.Csr = _mm_getcsr();
#endif
    return s;
  }

private:
  uint16_t PreviousControlWord = 0x037F;
  uint32_t PreviousCsr = 0x1F80;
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
