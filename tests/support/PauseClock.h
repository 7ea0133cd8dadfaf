// The host's own clock for measuring the driver's real pauses: the performance counter on
// Windows, the steady clock elsewhere.
#pragma once

namespace host {

// Milliseconds since an arbitrary fixed point; never goes backwards.
double MonotonicMs();

} // namespace host
