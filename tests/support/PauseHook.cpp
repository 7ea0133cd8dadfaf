#include "tests/support/PauseHook.h"

#include <atomic>
#include <utility>

namespace drvtest {
namespace {

// The innermost scope; the platform's hook (a plain function) forwards to it.
std::atomic<ScopedPauseHook*> gInnermost{nullptr};

} // namespace

ScopedPauseHook::ScopedPauseHook(Handler Handle)
    : OnPause(std::move(Handle)), Outer(gInnermost.exchange(this)), Previous(plat::SetPauseHook(&Forward)) {}

ScopedPauseHook::~ScopedPauseHook() {
  plat::SetPauseHook(Previous);
  gInnermost.store(Outer);
}

void ScopedPauseHook::Forward(uint32_t Milliseconds) {
  if (ScopedPauseHook* scope = gInnermost.load()) scope->OnPause(Milliseconds);
}

} // namespace drvtest
