/*
 * Hands out each thread's call state through the platform's thread objects.
 */
#include "capi/ThisThread.h"

#include "platform/ThreadObject.h"

namespace capi {

ThreadState& ThisThread() { return plat::ThreadObject<ThreadState>(); }

} // namespace capi
