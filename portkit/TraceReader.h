// Trace lines read back: an exchange's line (portkit/ExchangeTrace.h) and the line state's, and
// the cursor that reads them, which the readers of the other kinds of trace line share.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "portkit/ExchangeTrace.h"

namespace portkit {

// A cursor over one line.
class LineReader {
public:
  explicit LineReader(std::string_view L) : Rest(L) {}

  bool AtEnd() const { return Rest.empty(); }
  std::string_view Remaining() const { return Rest; }
  bool Take(std::string_view Text);
  bool Peek(std::string_view Text) const { return Rest.substr(0, Text.size()) == Text; }
  // Decimal digits, at least MinDigits of them (at most 18).
  bool Number(long long& Out, std::size_t MinDigits = 1);
  // The same, with an optional "-" first.
  bool Signed(long long& Out);
  template <class T> bool Small(T& Out, long long Max, std::size_t MinDigits = 1) {
    long long v;
    if (!Number(v, MinDigits) || v > Max) return false;
    Out = static_cast<T>(v);
    return true;
  }
  // Hex pairs separated by single spaces; as many as there are.
  void Bytes(std::vector<uint8_t>& Out);
  // Up to the next occurrence of Stop (not taken) or the end.
  std::string_view Until(std::string_view Stop);
  void SkipSpaces();
  // The optional time at the start of a trace line ("    0.812 ", "    0.812+12.345 "), with the
  // duration that may follow it: false when it is malformed.
  bool Time(bool& HasTime, int64_t& AtMs);
  bool Time(bool& HasTime, int64_t& AtMs, std::optional<int64_t>& TookUs);
  // Seconds with three decimals ("843.212"), as milliseconds.
  bool Seconds(int64_t& Ms);
  // Milliseconds with three decimals ("12.345"), as microseconds.
  bool Milliseconds(int64_t& Us);

private:
  std::string_view Rest;
};

// One exchange, read back from its line.
struct TracedExchange {
  bool HasTime = false;
  int64_t AtMs = 0;
  std::optional<int64_t> TookUs; // how long it took, when the line says
  uint8_t Ch = 0;
  uint8_t Ch2 = 0;
  bool Read = false;          // "<": a read; ">": the host sent Bytes
  std::vector<uint8_t> Bytes; // sent, or the reply the handler was given
  bool Handed = false;        // a read: its reply reached the handler ("--" otherwise)
  uint8_t Wait = 0;
  uint8_t ReplyMax = 0;
  int32_t Result = 0;
  bool Raised = false;

  // The exchange as its line would read back.
  static TracedExchange Of(const ExchangeLine& Line);
};

// False for a line that does not keep to the exchange line's format.
bool ReadTraceLine(std::string_view Line, TracedExchange& Out);

// False for a line that is not a line-state line.
bool ReadLineState(std::string_view Line, LineState& Out);

} // namespace portkit
