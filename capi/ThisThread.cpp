#include "capi/ThisThread.h"

namespace capi {
namespace {

thread_local ThreadState tThread;

} // namespace

ThreadState& ThisThread() { return tThread; }

} // namespace capi
