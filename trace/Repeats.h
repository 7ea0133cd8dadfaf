// Repeated host calls folded into a count: a channel polled while nothing happens makes the same
// lines over and over, and the trace writes them once and then how often they came again.
//
// A Block is one host call's lines, held until the call ends. A channel's Repeats keeps the last
// blocks it wrote in the file (up to four) and compares each new block with them, the lines
// without their times and durations: a block that is the next of a cycle through the last P of
// them (P from 1 to 4) is counted, not written. The count goes out as one again line
// (trace/TraceLines.h) before the block that breaks the cycle, when the file is closed or the
// driver released, and at the end of a cycle once it has been counting for kPendingLimitMs of
// the trace's time. Buffers keep their capacity from call to call: a poll that repeats allocates
// nothing here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trace {

struct Block {
  std::string Text;       // the lines as written: each with its time (and duration), ended
  std::string Key;        // the same without the times and durations: what repeats are compared by
  int64_t AtMs = 0;       // the first line's time: when the call began
  int64_t TookUs = 0;     // the durations of its exchanges, added up
  uint32_t Exchanges = 0; // the lines that carried a duration
  bool Empty() const { return Text.empty(); }
  void Clear();
  void Add(int64_t AtMs, const std::optional<int64_t>& TookUs, std::string_view Body);
};

class Repeats {
public:
  // The longest cycle of blocks that folds, and how long a count is kept before it is written.
  static constexpr int kLongestPeriod = 4;
  static constexpr int64_t kPendingLimitMs = 60000;

  // Appends to Out what the channel writes for its next block: nothing when the block repeats
  // (it is counted), else the count so far, if any, and the block.
  void Take(uint8_t Ch, const Block& B, std::string& Out);
  // Appends the again line of the repeats counted so far, if any; nothing is counted then.
  void Flush(uint8_t Ch, std::string& Out);
  // Forgets the blocks written and the count (a new file, which holds none of them).
  void Forget();

  uint64_t Counted() const { return Pending; }

private:
  // The Kth newest block written, from 1.
  const std::string& Recent(int K) const { return Written[(Newest + kLongestPeriod - (K - 1)) % kLongestPeriod]; }
  void Count(const Block& B);
  void Write(const Block& B, std::string& Out);

  std::array<std::string, kLongestPeriod> Written;
  int Held = 0;   // how many of Written hold a block of this file
  int Newest = 0; // where the newest is
  uint64_t Pending = 0;
  int Period = 0;
  int64_t FirstAtMs = 0;
  int64_t LastAtMs = 0;
  int64_t TookUs = 0;
  uint64_t Exchanges = 0;
};

} // namespace trace
