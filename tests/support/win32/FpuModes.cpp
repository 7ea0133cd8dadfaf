/*
 * Changes floating-point modes through _controlfp, whose mask argument limits each call to the
 * exception or precision bits.
 */
#include "tests/support/FpuModes.h"

#include <float.h>

namespace drvtest {

ScopedFpTraps::ScopedFpTraps() : Previous(_controlfp(0, 0)) {
  _clearfp();
  // A set _EM_ bit masks its exception, so clearing it enables the trap.
  _controlfp(Previous & ~static_cast<unsigned>(_EM_ZERODIVIDE | _EM_INVALID | _EM_OVERFLOW), _MCW_EM);
}

ScopedFpTraps::~ScopedFpTraps() {
  _clearfp();
  _controlfp(Previous, _MCW_EM);
}

ScopedDoublePrecisionFpu::ScopedDoublePrecisionFpu() : Previous(_controlfp(0, 0)) { _controlfp(_PC_53, _MCW_PC); }

ScopedDoublePrecisionFpu::~ScopedDoublePrecisionFpu() { _controlfp(Previous, _MCW_PC); }

} // namespace drvtest
