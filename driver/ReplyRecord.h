// What the reply handlers saw on one channel, packed into one atomic word: a count of replies in
// the high 24 bits and the last length in the low 8, so a reader can tell whether a reply came
// in since it last looked, and how long it was.
#pragma once

#include <atomic>
#include <cstdint>

class ReplyRecord {
public:
  // A plain load and store, not a locked read-modify-write: one exchange at a time writes a
  // driver's own record (under its channel lock), and two drivers' handlers racing on the shared
  // one can at worst write the same count twice, which a reader still sees as a change.
  void Note(uint8_t Length) {
    const uint32_t old = Value.load(std::memory_order_relaxed);
    Value.store(((old & ~0xFFu) + 0x100u) | Length, std::memory_order_release);
  }
  uint32_t Snapshot() const { return Value.load(std::memory_order_acquire); }

  static bool Changed(uint32_t Before, uint32_t Now) { return (Before >> 8) != (Now >> 8); }
  static uint8_t LengthOf(uint32_t Snapshot) { return static_cast<uint8_t>(Snapshot & 0xFF); }

private:
  std::atomic<uint32_t> Value{0};
};
