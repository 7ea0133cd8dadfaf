/*
 * Turns bare exchanges back into the host calls that would make them. Infer peeks at a channel's
 * next one or two expected exchanges and names a call with its arguments as text; it takes nothing
 * off the queue, since the driver's own exchanges do that once the call is made. The caller's
 * Modes carries what must be remembered between calls. InferModes gives the modes to start from,
 * leaving out the closing commands that ClosingStart finds.
 */
#include "replay/InferredCalls.h"

#include "driver/Protocol.h"
#include "vesk/VM30.h"
#include "trace/TraceLines.h"

namespace replay {
namespace {

// A raised exchange counts as failed unless its recorded error code is 0; the code is 1 until a
// line of the trace sets it.
bool Failed(const RecordedExchange& X) { return X.E.Result != 0 || (X.E.Raised && X.ErrorCode != 0); }
bool Is(const RecordedExchange* X, uint8_t Command) {
  return X && !X->E.Read && !X->E.Bytes.empty() && X->E.Bytes[0] == Command;
}
std::optional<int> ModeOf(const RecordedExchange* X) {
  if (Is(X, protocol::kMode0)) return 0;
  if (Is(X, protocol::kMode1)) return 1;
  if (Is(X, protocol::kMode2)) return 2;
  return std::nullopt;
}
// Whether X is Command with the digit bytes of Layout after it.
bool IsWithDigits(const RecordedExchange* X, uint8_t Command, const protocol::DigitLayout& Layout) {
  // The exact length matters: DigitsFigure takes every byte after the first for a digit.
  return Is(X, Command) && X->E.Bytes.size() == 1 + static_cast<std::size_t>(Layout.Digits);
}
// A figure's digit bytes (digit << 4 | position) as the command carries them, in hundredths.
std::string DigitsFigure(const std::vector<uint8_t>& Bytes, const protocol::DigitLayout& Layout) {
  // Reads from the most significant digit and ignores the position in the low half. With the least
  // significant first, 51 22 13 after the command is read from the end as 1, 2, 5: n is 125, the
  // figure 1.25.
  int64_t n = 0;
  const std::size_t count = Bytes.size() - 1;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = Layout.Order == protocol::ByteOrder::LeastSignificantFirst ? Bytes.size() - 1 - i : 1 + i;
    n = n * 10 + (Bytes[at] >> 4);
  }
  return trace::Figure(static_cast<double>(n) / 100.0);
}

} // namespace

std::optional<InferredCall> Infer(const PlaybackPort& Port, uint8_t Ch, ChannelModes& Modes) {
  if (Ch < 1 || Ch > 32) return std::nullopt; // no call of the driver's exchanges on another channel
  const RecordedExchange* x = Port.Next(Ch);
  if (!x) return std::nullopt;
  const RecordedExchange* y = Port.Next(Ch, 1);
  const std::string ch = std::to_string(Ch);
  auto op = [](const char* Name, std::vector<std::string> A) {
    return std::make_optional(InferredCall{FindOperation(Name), std::move(A)});
  };
  if (x->E.Read) return op("GetStatus", {ch, "0", "0"});
  if (Is(x, protocol::kStart)) return op("Start", {ch, "0", "0"});
  if (Is(x, protocol::kStop)) return op("Stop", {ch, "0", "0"});
  if (IsWithDigits(x, protocol::kPresetVolume, protocol::kVolumeDigits))
    return op("PresetVolume", {ch, "0", "0", "0", DigitsFigure(x->E.Bytes, protocol::kVolumeDigits)});
  if (IsWithDigits(x, protocol::kPresetMoney, protocol::kMoneyDigits))
    return op("PresetMoney", {ch, "0", "0", "0", DigitsFigure(x->E.Bytes, protocol::kMoneyDigits)});
  if (!Is(x, protocol::kReset)) return std::nullopt;
  // After a failed reset the next exchange belongs to another call, so the reset stands alone.
  if (!Failed(*x)) {
    if (IsWithDigits(y, protocol::kUnitPrice, protocol::kPriceDigits))
      return op("SetPrice", {ch, "0", "0", "0", "0", DigitsFigure(y->E.Bytes, protocol::kPriceDigits)});
    if (Is(y, protocol::kTotalizer)) return op("ReadTotalizer", {ch, "0", "0", "0", "0"});
    if (const std::optional<int> mode = ModeOf(y)) {
      // The same two exchanges serve both calls. With Modes at 2, a reset and mode 1 is a
      // SetSetting and Modes becomes 1; the same pair again is then an AttachChannel.
      if (Modes[Ch] == *mode) return op("AttachChannel", {ch});
      Modes[Ch] = *mode;
      return op("SetSetting", {ch, "0", "111", std::to_string(*mode)});
    }
  }
  return op("Reset", {ch, "0", "0", "0"});
}

// Where the closing commands of the driver's release begin: mode 0 to channel 1, then to 3, each
// a reset and 70, up to the first that failed.
std::size_t ClosingStart(const std::vector<RecordedExchange>& X) {
  const std::pair<uint8_t, uint8_t> closing[] = {
      {1, protocol::kReset}, {1, protocol::kMode0}, {3, protocol::kReset}, {3, protocol::kMode0}};
  // Tries the longest ending first. A shorter one fits only if its last command failed, as that is
  // what cut it short: a final reset and mode 0 to channel 1, the latter failed, gives X.size() -
  // 2.
  for (std::size_t k = 4; k >= 1; --k) {
    if (X.size() < k) continue;
    const std::size_t from = X.size() - k;
    bool fits = true;
    for (std::size_t i = 0; i < k && fits; ++i) {
      const RecordedExchange& x = X[from + i];
      fits = x.E.Ch == closing[i].first && Is(&x, closing[i].second) && x.E.Bytes.size() == 1 &&
             (i + 1 == k ? (k == 4 || Failed(x)) : !Failed(x));
    }
    if (fits) return from;
  }
  return X.size();
}

std::vector<int32_t> InferModes(const std::vector<RecordedExchange>& X) {
  std::vector<int32_t> modes(32, vesk::kModeResetLocked);
  std::array<bool, 33> seen{};
  // Without this bound, the closing mode 0 could pass for the stored mode of channel 1 or 3.
  const std::size_t end = ClosingStart(X);
  // Each channel's next exchange, so that a reset finds what follows it at once.
  std::vector<std::size_t> next(X.size(), end);
  std::array<std::size_t, 33> after;
  after.fill(end);
  // Walks backwards, so after holds the nearest later exchange of each channel, or end for none.
  for (std::size_t i = end; i-- > 0;) {
    next[i] = after[X[i].E.Ch];
    after[X[i].E.Ch] = i;
  }
  for (std::size_t i = 0; i < end; ++i) {
    const RecordedExchange& x = X[i];
    if (seen[x.E.Ch] || !Is(&x, protocol::kReset) || Failed(x) || next[i] >= end) continue;
    if (const std::optional<int> mode = ModeOf(&X[next[i]])) {
      modes[x.E.Ch - 1] = *mode;
      seen[x.E.Ch] = true;
    }
  }
  return modes;
}

} // namespace replay
