// What the reply handlers saw on one channel, packed into one atomic word: a count of replies in
// the high 24 bits and the last length in the low 8, so a reader can tell whether a reply came
// in since it last looked, and how long it was.
#pragma once

#include <atomic>
#include <cstdint>

class ReplyRecord {
public:
  void Note(uint8_t Length) {
    uint32_t old = Value.load(std::memory_order_relaxed);
    while (!Value.compare_exchange_weak(old, ((old & ~0xFFu) + 0x100u) | Length, std::memory_order_release,
                                        std::memory_order_relaxed)) {
    }
  }
  // For a record that only one exchange at a time writes (a driver's own, under its channel lock).
  void NoteAlone(uint8_t Length) {
    const uint32_t old = Value.load(std::memory_order_relaxed);
    Value.store(((old & ~0xFFu) + 0x100u) | Length, std::memory_order_release);
  }
  uint32_t Snapshot() const { return Value.load(std::memory_order_acquire); }

  static bool Changed(uint32_t Before, uint32_t Now) { return (Before >> 8) != (Now >> 8); }
  static uint8_t LengthOf(uint32_t Snapshot) { return static_cast<uint8_t>(Snapshot & 0xFF); }

private:
  std::atomic<uint32_t> Value{0};
};
