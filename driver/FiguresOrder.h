// The order in which one channel's running figures are updated.
//
// Polls decode their replies after the channel lock is released (channels never wait for each
// other, and a poll holds the channel lock only for its exchange), so two polls of one channel
// may decode at once. Each update of the figures (a poll's hold rule and decode, the clearing by
// Start and Reset) takes a ticket while it holds the channel lock, in the order the exchanges
// ran, and does its read-compare-write when its turn comes, after the lock is left. Replies are
// thus applied one at a time and in the order they arrived: the volume never moves backwards and
// volume and money always belong together. Taking and passing a turn are plain loads and stores,
// with no locked instruction on a poll's way.
//
// A turn is held for a few instructions and never while the channel lock is taken: an update
// that must reset the dispenser passes its turn first.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

class TFiguresOrder {
public:
  // With the channel lock held: the next ticket.
  uint32_t Take() {
    const uint32_t ticket = Next.load(std::memory_order_relaxed);
    Next.store(ticket + 1, std::memory_order_relaxed);
    return ticket;
  }
  void WaitFor(uint32_t Ticket) const {
    while (Turn.load(std::memory_order_acquire) != Ticket) std::this_thread::yield();
  }
  void Pass(uint32_t Ticket) { Turn.store(Ticket + 1, std::memory_order_release); }

private:
  std::atomic<uint32_t> Next{0};
  std::atomic<uint32_t> Turn{0};
};

// One update's turn: taken under the channel lock, waited for when the update begins, passed on
// every path when the scope ends (or earlier, by Pass).
class TFiguresTurn {
public:
  TFiguresTurn() = default;
  ~TFiguresTurn() { Pass(); }
  TFiguresTurn(const TFiguresTurn&) = delete;
  TFiguresTurn& operator=(const TFiguresTurn&) = delete;

  // With the channel lock held.
  void Take(TFiguresOrder& Of) {
    Order = &Of;
    Ticket = Of.Take();
    Waited = false;
  }
  // Returns when every earlier update of the channel has passed its turn.
  void Wait() {
    if (Order == nullptr || Waited) return;
    Order->WaitFor(Ticket);
    Waited = true;
  }
  // Waits for the turn if need be (a turn is passed only by its holder), then hands it on.
  void Pass() {
    if (Order == nullptr) return;
    Wait();
    Order->Pass(Ticket);
    Order = nullptr;
  }

private:
  TFiguresOrder* Order = nullptr;
  uint32_t Ticket = 0;
  bool Waited = false;
};

// A short lock for the averaged volume, which GetAveragedFilling updates without the channel
// lock (it never waits for an exchange) and Start and Reset clear.
class TAverageLock {
public:
  void Enter() {
    while (Held.exchange(true, std::memory_order_acquire))
      while (Held.load(std::memory_order_relaxed)) std::this_thread::yield();
  }
  void Leave() { Held.store(false, std::memory_order_release); }

private:
  std::atomic<bool> Held{false};
};

class TAverageGuard {
public:
  explicit TAverageGuard(TAverageLock& L) : Lock(L) { Lock.Enter(); }
  ~TAverageGuard() { Lock.Leave(); }
  TAverageGuard(const TAverageGuard&) = delete;
  TAverageGuard& operator=(const TAverageGuard&) = delete;

private:
  TAverageLock& Lock;
};
