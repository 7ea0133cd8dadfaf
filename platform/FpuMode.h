// The floating-point modes in which the driver computes its figures, whatever the host has set.
//
// A host may run the FPU with another rounding mode (round down, toward zero) or, on x87, at 53
// or 24 bits of precision, as hosts built with MSVC's runtime do. Every figure must come out the
// same: for the scope, rounding is to nearest and x87 arithmetic has its full 64-bit mantissa
// (SSE also has flush-to-zero and denormals-are-zero off). The host's control word and MXCSR are
// put back as they were when the scope ends; when they are already right, nothing is written.
// Exception masks and flags are left alone.
#pragma once

#include <cstdint>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace plat {

class TFpuModeScope {
public:
  // Engaged false: changes nothing (a path that computes no figure).
  explicit TFpuModeScope(bool Engaged = true) {
    if (!Engaged) return;
#if defined(__i386__) || defined(__x86_64__)
    uint16_t cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw)::"memory");
    if ((cw & kX87ModeBits) != kX87Wanted) {
      SavedControlWord = cw;
      X87Changed = true;
      const uint16_t wanted = static_cast<uint16_t>((cw & ~kX87ModeBits) | kX87Wanted);
      __asm__ volatile("fldcw %0" ::"m"(wanted) : "memory");
    }
#endif
#if defined(__SSE__)
    const unsigned csr = _mm_getcsr();
    if ((csr & kSseModeBits) != 0) {
      SavedCsr = csr;
      SseChanged = true;
      _mm_setcsr(csr & ~kSseModeBits);
    }
#endif
  }

  ~TFpuModeScope() {
#if defined(__i386__) || defined(__x86_64__)
    if (X87Changed) __asm__ volatile("fldcw %0" ::"m"(SavedControlWord) : "memory");
#endif
#if defined(__SSE__)
    if (SseChanged) _mm_setcsr(SavedCsr);
#endif
  }

  TFpuModeScope(const TFpuModeScope&) = delete;
  TFpuModeScope& operator=(const TFpuModeScope&) = delete;

private:
  // x87 control word: precision control (bits 8-9, 11 = 64-bit mantissa) and rounding control
  // (bits 10-11, 00 = to nearest).
  static constexpr uint16_t kX87ModeBits = 0x0F00;
  static constexpr uint16_t kX87Wanted = 0x0300;
  // MXCSR: rounding control (bits 13-14), flush to zero (15), denormals are zero (6).
  static constexpr unsigned kSseModeBits = 0x6000 | 0x8000 | 0x0040;

  uint16_t SavedControlWord = 0;
  unsigned SavedCsr = 0;
  bool X87Changed = false;
  bool SseChanged = false;
};

} // namespace plat
