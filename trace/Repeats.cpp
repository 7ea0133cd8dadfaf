/*
 * Folds repeated blocks of trace lines into a count. A Block gathers its lines twice, as text with
 * times and as a key without them, so blocks that differ only in timing match. Take compares each
 * key with the blocks last written and either counts the block or writes it, and Flush turns the
 * count into one line.
 */
#include "trace/Repeats.h"

#include "portkit/ExchangeTrace.h"
#include "trace/TraceLines.h"

namespace trace {

void Block::Clear() {
  Text.clear();
  Key.clear();
  AtMs = 0;
  TookUs = 0;
  Exchanges = 0;
}

void Block::Add(int64_t At, const std::optional<int64_t>& Took, std::string_view Body) {
  if (Text.empty()) AtMs = At;
  portkit::AppendLine(Text, At, Took, Body);
  Key += Body;
  Key += '\n';
  if (Took) {
    // A negative duration adds nothing, yet its exchange still counts towards the mean.
    TookUs += *Took > 0 ? *Took : 0;
    ++Exchanges;
  }
}

void Repeats::Take(uint8_t Ch, const Block& B, std::string& Out) {
  if (Pending != 0) {
    const bool cycleDone = Pending % static_cast<uint64_t>(Period) == 0;
    // With Period 3, Pending 1, 2 and 3 give 2, 1 and 3: the cycle is walked from its oldest block
    // to its newest, then again.
    const int next = Period - static_cast<int>(Pending % static_cast<uint64_t>(Period));
    if (B.Key != Recent(next)) {
      // The cycle is broken: its count, then the block itself, which the next repeats may follow.
      Flush(Ch, Out);
      Write(B, Out);
      return;
    }
    // Counted on to the end of a cycle, so that the next count starts with the oldest block again.
    if (!cycleDone || B.AtMs - FirstAtMs < kPendingLimitMs) {
      Count(B);
      return;
    }
    Flush(Ch, Out);
  }
  // The shortest period wins. Counting leaves the written blocks as they are, so a block that
  // comes here after a flush for age starts a new count.
  for (int p = 1; p <= Held; ++p)
    if (B.Key == Recent(p)) {
      Period = p;
      Count(B);
      return;
    }
  Write(B, Out);
}

void Repeats::Count(const Block& B) {
  if (Pending == 0) FirstAtMs = B.AtMs;
  ++Pending;
  LastAtMs = B.AtMs;
  TookUs += B.TookUs;
  Exchanges += B.Exchanges;
}

void Repeats::Write(const Block& B, std::string& Out) {
  Out += B.Text;
  Newest = (Newest + 1) % kLongestPeriod;
  Written[static_cast<std::size_t>(Newest)].assign(B.Key);
  if (Held < kLongestPeriod) ++Held;
}

void Repeats::Flush(uint8_t Ch, std::string& Out) {
  if (Pending == 0) return;
  std::optional<int64_t> mean;
  // Rounded to the nearest: 10 microseconds over 4 exchanges give (10 + 2) / 4 = 3.
  if (Exchanges != 0) mean = (TookUs + static_cast<int64_t>(Exchanges / 2)) / static_cast<int64_t>(Exchanges);
  portkit::AppendLine(Out, FirstAtMs, std::nullopt, AgainLine(Ch, Pending, Period, LastAtMs, mean));
  Pending = 0;
  TookUs = 0;
  Exchanges = 0;
}

// Discards a pending count unwritten, so Flush has to come first where it matters. With Held 0 no
// older block is compared, and Newest may stay where it is.
void Repeats::Forget() {
  Held = 0;
  Pending = 0;
  TookUs = 0;
  Exchanges = 0;
}

} // namespace trace
