// A short lock for one channel's running figures.
//
// Polls decode their replies after the channel lock is released (channels never wait for each
// other, and a poll holds the channel lock only for its exchange), so two polls of one channel
// may decode at once. Each read-compare-write of the figures runs under this lock, so the volume
// never moves backwards and volume and money always belong together. It is held for a few
// instructions and never while the dispatcher is called.
#pragma once

#include <atomic>
#include <thread>

class TFiguresLock {
public:
  void Enter() {
    while (Held.exchange(true, std::memory_order_acquire))
      while (Held.load(std::memory_order_relaxed)) std::this_thread::yield();
  }
  void Leave() { Held.store(false, std::memory_order_release); }

private:
  std::atomic<bool> Held{false};
};

class TFiguresGuard {
public:
  // Engaged false: takes nothing (a poll that works on no figures).
  explicit TFiguresGuard(TFiguresLock& L, bool Engaged = true) : Lock(Engaged ? &L : nullptr) {
    if (Lock) Lock->Enter();
  }
  ~TFiguresGuard() {
    if (Lock) Lock->Leave();
  }
  TFiguresGuard(const TFiguresGuard&) = delete;
  TFiguresGuard& operator=(const TFiguresGuard&) = delete;

private:
  TFiguresLock* Lock;
};
