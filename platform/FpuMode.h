// The floating-point modes in which the driver computes its figures, whatever the host has set.
//
// A host may run the FPU with another rounding mode (round down, toward zero), on x87 at 53 or
// 24 bits of precision, as hosts built with MSVC's runtime do, and with exceptions unmasked, as
// Delphi hosts do (invalid operation, division by zero, overflow) or even the precision
// exception, which nearly every figure raises. Every figure must come out the same and nothing
// may trap: for the scope, rounding is to nearest, x87 arithmetic has its full 64-bit mantissa,
// and every x87 exception is masked; so is every SSE exception, with flush-to-zero and
// denormals-are-zero off, in a build whose arithmetic runs on the SSE unit. When the scope ends
// the host's control word (and MXCSR) are put back, and no exception flag that the scope raised
// is left standing where the host's control word unmasks it (the host's next x87 instruction
// would trap on it); the host's own flags stay as they were. When the modes are already right,
// nothing is written.
#pragma once

#include <cstdint>

// The SSE unit's modes matter only where floating-point arithmetic runs on it (__SSE_MATH__):
// not in the 32-bit build, nor natively where the build puts it on the x87 unit as well (reading
// MXCSR costs more than the rest of the scope on some processors). Clang builds keep it there.
#if defined(__SSE_MATH__)
#define VESK_FPU_SCOPE_SSE 1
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
      __asm__ volatile("fnstsw %0" : "=m"(SavedStatusWord)::"memory");
      X87Changed = true;
      const uint16_t wanted = static_cast<uint16_t>((cw & ~kX87ModeBits) | kX87Wanted);
      __asm__ volatile("fldcw %0" ::"m"(wanted) : "memory");
    }
#endif
#if defined(VESK_FPU_SCOPE_SSE)
    const unsigned csr = _mm_getcsr();
    if ((csr & kSseModeBits) != kSseWanted) {
      SavedCsr = csr;
      SseChanged = true;
      _mm_setcsr((csr & ~kSseModeBits) | kSseWanted);
    }
#endif
  }

  ~TFpuModeScope() {
#if defined(__i386__) || defined(__x86_64__)
    if (X87Changed) RestoreX87();
#endif
#if defined(VESK_FPU_SCOPE_SSE)
    // The host's MXCSR whole, its flags included: SSE exceptions trap on the instruction that
    // raises them, never later, so the scope's own flags need not stay.
    if (SseChanged) _mm_setcsr(SavedCsr);
#endif
  }

  TFpuModeScope(const TFpuModeScope&) = delete;
  TFpuModeScope& operator=(const TFpuModeScope&) = delete;

private:
#if defined(__i386__) || defined(__x86_64__)
  void RestoreX87() {
    uint16_t sw;
    __asm__ volatile("fnstsw %0" : "=m"(sw)::"memory");
    const uint16_t raised = static_cast<uint16_t>(sw & ~SavedStatusWord & kX87Flags);
    const uint16_t unmasked = static_cast<uint16_t>(~SavedControlWord & kX87Flags);
    if ((raised & unmasked) == 0) {
      // Nothing that the host's modes would trap on: its flags would have come from its own
      // arithmetic as well.
      __asm__ volatile("fldcw %0" ::"m"(SavedControlWord) : "memory");
    } else if ((SavedStatusWord & kX87Flags) == 0) {
      __asm__ volatile("fnclex\n\tfldcw %0" ::"m"(SavedControlWord) : "memory");
    } else {
      // The host's flags back as they were, and its control word: through the environment,
      // keeping the register stack (its top and tags) as it is now.
      X87Environment env;
      __asm__ volatile("fnstenv %0" : "=m"(env)::"memory");
      env.ControlWord = SavedControlWord;
      env.StatusWord =
          static_cast<uint16_t>((env.StatusWord & ~kX87StatusRestored) | (SavedStatusWord & kX87StatusRestored));
      __asm__ volatile("fldenv %0" ::"m"(env) : "memory");
    }
  }

  // The protected-mode layout that fnstenv writes with a 32-bit operand size.
  struct X87Environment {
    uint16_t ControlWord;
    uint16_t Reserved0;
    uint16_t StatusWord;
    uint16_t Reserved1;
    uint32_t Rest[5]; // tag word, instruction and operand pointers
  };
  static_assert(sizeof(X87Environment) == 28);
#endif

  // x87 control word: exception masks (bits 0-5, set = masked), precision control (bits 8-9,
  // 11 = 64-bit mantissa) and rounding control (bits 10-11, 00 = to nearest).
  static constexpr uint16_t kX87ModeBits = 0x0F3F;
  static constexpr uint16_t kX87Wanted = 0x033F;
  // x87 status word: the exception flags (bits 0-5); with the stack fault (6), the error summary
  // (7) and busy (15), what the host's flags restore.
  static constexpr uint16_t kX87Flags = 0x003F;
  static constexpr uint16_t kX87StatusRestored = 0x80FF;
  // MXCSR: exception masks (bits 7-12), rounding control (bits 13-14), flush to zero (15),
  // denormals are zero (6).
  static constexpr unsigned kSseModeBits = 0x1F80 | 0x6000 | 0x8000 | 0x0040;
  static constexpr unsigned kSseWanted = 0x1F80;

  uint16_t SavedControlWord = 0;
  uint16_t SavedStatusWord = 0;
  unsigned SavedCsr = 0;
  bool X87Changed = false;
  bool SseChanged = false;
};

} // namespace plat
