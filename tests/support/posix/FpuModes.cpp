/*
 * Switches floating-point modes through the C library's trap calls and the x87 control word, each
 * destructor restoring from Previous.
 */
#include "tests/support/FpuModes.h"

#include <fenv.h>
#include <fpu_control.h>

namespace drvtest {

ScopedFpTraps::ScopedFpTraps() : Previous(static_cast<unsigned>(fegetexcept())) {
  feclearexcept(FE_ALL_EXCEPT);
  feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
}

ScopedFpTraps::~ScopedFpTraps() {
  // feenableexcept only adds traps, so all are disabled before the saved set returns.
  fedisableexcept(FE_ALL_EXCEPT);
  feclearexcept(FE_ALL_EXCEPT);
  feenableexcept(static_cast<int>(Previous));
}

ScopedDoublePrecisionFpu::ScopedDoublePrecisionFpu() {
  fpu_control_t cw;
  _FPU_GETCW(cw);
  Previous = cw;
  // _FPU_EXTENDED covers both precision bits, so the field is emptied first.
  cw = static_cast<fpu_control_t>((cw & ~_FPU_EXTENDED) | _FPU_DOUBLE);
  _FPU_SETCW(cw);
}

ScopedDoublePrecisionFpu::~ScopedDoublePrecisionFpu() {
  fpu_control_t cw = static_cast<fpu_control_t>(Previous);
  _FPU_SETCW(cw);
}

} // namespace drvtest
