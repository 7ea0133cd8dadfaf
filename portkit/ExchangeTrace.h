// The trace line of one exchange, the same in every rig that writes a trace (the tests' fake
// dispatcher, the outside host's scripted port, the dialog host, the simulator's recorder):
//
//   line     := [time " "] "ch" NN " " request [" " outcome]
//   time     := the rig's clock when the exchange began: seconds right-aligned in 9 columns, "."
//               and milliseconds (printf "%9lld.%03lld"); rigs without a clock leave it out;
//               then, from a rig that measures it, how long the exchange took (its start to the
//               return of Exchange): "+" milliseconds "." microseconds ("+12.345")
//   NN       := the channel argument, two decimal digits at least
//   request  := ">" " " HEX [" wait=" W " max=" M]
//                   an exchange that sends (SendLen > 0); wait and max only when either is not 0
//             | "<" " wait=" W " max=" M ":" " " (HEX | "--")
//                   a read (SendLen 0): what was asked, then the reply as the reply handler was
//                   given it (Length bytes, at most max), "--" when no handler was called
//   outcome  := "ch2=" NN [" " end] | end
//                   ch2 only when the second channel argument differs from the first
//   end      := "rc=" N | "raised: " WHAT | "raised"
//                   rc only when the result is not 0; raised when Exchange threw (WHAT is what()
//                   of a std::exception, plain "raised" for anything else)
//   HEX      := upper-case hex pairs separated by one space
//
// Examples:
//   ch03 > 40 03 14 25 36 47
//           0.915 ch03 < wait=50 max=255: 03 0E 00 00 10 00 00 04 56 00 00 05 01
//           0.940+0.021 ch03 > 10
//   ch03 < wait=50 max=255: -- rc=2
//   ch03 > 10 raised: simulated line fault on channel 3
//   ch03 > A0 wait=50 max=255 ch2=04 rc=7
//
// A recorder that follows the line's state writes two more kinds of line, each for one call on
// the dispatcher after an exchange:
//
//   state    := [time " "] "ch" NN " " ("link " N | "error " N)
//                   link: what QueryLinkState answered, written when it differs from the
//                   channel's last answer (1 before the first); error: what QueryErrorCode
//                   answered after an exchange raised
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace portkit {

// What one exchange was asked and how it ended.
struct ExchangeLine {
  std::optional<int64_t> AtMs;   // the rig's clock when it began, in milliseconds; none: no clock
  std::optional<int64_t> TookUs; // how long it took, in microseconds (written only after a time); none: not measured
  uint8_t Ch = 0;
  uint8_t Ch2 = 0;
  std::vector<uint8_t> Sent; // the SendLen bytes of the send buffer
  uint8_t Wait = 0;
  uint8_t ReplyMax = 0;
  std::optional<std::vector<uint8_t>> Handed; // the reply as the handler was given it; none: no handler called
  int32_t Result = 0;                         // what Exchange returned
  bool Raised = false;                        // Exchange threw instead
  std::optional<std::string> What;            // what() of the std::exception it threw

  // An exchange's arguments as the dispatcher received them.
  static ExchangeLine Of(uint8_t Ch, uint8_t Ch2, const uint8_t* Send, uint8_t SendLen, uint8_t Wait, uint8_t ReplyMax);
  // Notes the reply handed to the handler: Length bytes from Bytes, at most ReplyMax of them.
  void NoteHanded(const uint8_t* Bytes, std::size_t Length);
};

// The line, without a line end.
std::string Format(const ExchangeLine& Line);
// The same without its time (and duration).
std::string FormatBody(const ExchangeLine& Line);

// The state of the line after an exchange.
struct LineState {
  enum class Kind { Link, ErrorCode };
  std::optional<int64_t> AtMs;
  uint8_t Ch = 0;
  Kind What = Kind::Link;
  int32_t Value = 0;
};
std::string Format(const LineState& Line);

// Each channel's last link state, so that a link line is written only when it changes.
class LinkStates {
public:
  LinkStates() {
    for (auto& s : Last) s.store(1, std::memory_order_relaxed);
  }
  // True when State differs from the channel's last; it becomes the last.
  bool Changed(uint8_t Ch, uint8_t State) { return Last[Ch].exchange(State, std::memory_order_relaxed) != State; }
  // The channel's last state, and the same set (a recorder started in the middle of a trace).
  uint8_t Of(uint8_t Ch) const { return Last[Ch].load(std::memory_order_relaxed); }
  void Set(uint8_t Ch, uint8_t State) { Last[Ch].store(State, std::memory_order_relaxed); }

private:
  std::array<std::atomic<uint8_t>, 256> Last;
};

// A trace line's time: "%9lld.%03lld" of the milliseconds, without the space that follows it.
std::string TimeStamp(int64_t AtMs);
// Appends the time, and the duration when there is one ("        0.940+0.021"), without the space
// that follows it.
void AppendTime(std::string& To, int64_t AtMs, const std::optional<int64_t>& TookUs = std::nullopt);
// Appends a whole line as a trace file holds it: the time (and duration), a space, Body and the
// line end.
void AppendLine(std::string& To, int64_t AtMs, const std::optional<int64_t>& TookUs, std::string_view Body);
// A count of thousandths with three decimals: "12.345" of 12345 (a negative count as 0); an
// again line's seconds of its milliseconds.
std::string Thousandths(int64_t Count);
// A duration's microseconds as milliseconds with three decimals: "12.345".
inline std::string Milliseconds(int64_t Us) { return Thousandths(Us); }
// Two decimal digits at least: "03".
std::string ChannelNumber(uint8_t Ch);

// Bytes as upper-case hex pairs separated by one space: "40 03 14".
std::string Hex(const uint8_t* Bytes, std::size_t Count);
std::string Hex(const std::vector<uint8_t>& Bytes);

// Runs Exchange (returning the exchange's result), notes in Line how it ended, and hands the
// finished line to Finish; also when Exchange throws, whose exception then passes on unchanged.
template <class Run, class Done> int32_t Traced(ExchangeLine& Line, Run&& Exchange, Done&& Finish) {
  int32_t result = 0;
  try {
    result = Exchange();
  } catch (const std::exception& e) {
    Line.Raised = true;
    Line.What = e.what();
    Finish(static_cast<const ExchangeLine&>(Line));
    throw;
  } catch (...) {
    Line.Raised = true;
    Finish(static_cast<const ExchangeLine&>(Line));
    throw;
  }
  Line.Result = result;
  Finish(static_cast<const ExchangeLine&>(Line));
  return result;
}

} // namespace portkit
