// A re-entrant lock: the thread that holds it may enter it again.
// Win32: a critical section. Elsewhere: a lock word of our own with an owner and a count.
#pragma once

#include <cstddef>

namespace plat {

class TCriticalSection {
public:
  TCriticalSection();
  ~TCriticalSection();
  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;

  void Enter();
  void Leave();
  bool TryEnter();

private:
  alignas(8) unsigned char Storage[64];
};

// Every lock is taken through this guard, so every path leaves it.
class TLockGuard {
public:
  explicit TLockGuard(TCriticalSection& lock) : Lock(lock) { Lock.Enter(); }
  ~TLockGuard() { Lock.Leave(); }
  TLockGuard(const TLockGuard&) = delete;
  TLockGuard& operator=(const TLockGuard&) = delete;

private:
  TCriticalSection& Lock;
};

} // namespace plat
