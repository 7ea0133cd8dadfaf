// The driver's own kinds of trace line, besides the exchange and line-state lines of
// portkit/ExchangeTrace.h: written by the driver's trace, read back by the replay and the tools.
// Every line but the comments starts with the time ("%9lld.%03lld ", seconds since the driver's
// creation; an exchange's may carry its duration, "+MS.UUU"), which the writer adds; these give
// the rest.
//
//   header   := "# vesk trace " ISO "; driver " NAME " " VERSION " (" LIBRARY "); modes " M {"," M}
//               "; times in seconds since the start" ["; continued"]
//                   ISO: the wall clock (UTC, milliseconds) at the driver's time 0; M: the 32
//                   stored modes, channel 1 first. "; continued": a file (or the lines after a
//                   gap) begun in the middle of the driver's life: ISO is worked out anew then
//                   (the wall clock minus the trace's time), the modes are those of that moment,
//                   and the state lines of the channels follow at once
//   state    := "ch" NN " state" {" " KEY "=" VALUE}
//                   the state that the channel's next call goes on from (driver/ChannelState.h),
//                   after a continued header: one line per channel whose state is not a fresh
//                   driver's, a key only where its value is not a fresh driver's (in brackets):
//                     price=F    the unit price (0)
//                     volume=F   the running volume (0)
//                     money=F    its money (0)
//                     vlimit=F   the volume preset (0)
//                     mlimit=F   the money preset (0)
//                     avg=F      the averaged volume (0)
//                     hold=N     the polls held back at the preset so far (0)
//                     started=1  the driver started the filling (0)
//                     link=N     the link state the driver keeps (1)
//                     aux=F      the auxiliary reading (-1)
//                     reply=N    the length of the last reply taken on the channel (0)
//                     line=N     the dispatcher's last link answer, which the next link lines
//                                follow (1)
//   again    := "ch" NN " again " N " of " P " until " T [" took " A]
//                   the channel's last P blocks written before this line in this file (P 1..4, in
//                   their order), repeated cyclically, happened N more times (N blocks, the
//                   oldest of the P first), the first of them at the line's time, the last at T
//                   (seconds, three decimals); A: the mean duration of their exchanges in
//                   milliseconds, three decimals (none: they had none)
//   call     := [channel] "call" [":" DEPTH] " " OP "(" [ARG {", " ARG}] ")"
//   return   := [channel] "ret" [":" DEPTH] " " OP [" = " VALUE] {" " NAME "=" VALUE}
//   raised   := [channel] "raised" [":" DEPTH] " " OP " " CLASS ": " MESSAGE
//   channel  := "ch" NN " "     the channel argument of an operation that takes one, when it is 1..32
//   poll     := "ch" NN " poll status=" XX " trailer=" XX " limit=" F " volume=" F " money=" F
//   pause    := "ch" NN " pause " MS " ms took " F " ms"
//   release  := "release"
//
// A host call's lines (its call line, the driver's own calls on itself, its exchanges, line
// states, poll and pauses, its outcome) are one block, written together when the call ends; a
// host call on a channel 1..32 whose block is the same as one of the channel's recent blocks
// once the times and durations are left out is counted and written as an again line. DEPTH (1
// and more) marks a call that the driver made on itself through its table; the host's own calls
// have none. ARG are the values the host passed, in order, without the addresses of results; a
// result written there follows as NAME=VALUE. F is the shortest decimal that reads back as the
// same double. MESSAGE is UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/ChannelState.h"

namespace trace {

// The shortest text that reads back as the same double ("45.6", "-1", "1e+300"), or float.
// Taken by reference: a value passed on the x87 stack would be loaded in the host's modes.
std::string Figure(const double& Value);
std::string Figure(const float& Value);
bool ReadFigure(std::string_view Text, double& Value);

// Who made a call: its depth, and its channel argument (-1: an operation without one).
struct Caller {
  int Depth = 0;
  int64_t Ch = -1;
};
std::string CallLine(const Caller& Who, std::string_view Op, const std::vector<std::string>& Args);
std::string ReturnLine(const Caller& Who, std::string_view Op, const std::string& Result);
std::string RaisedLine(const Caller& Who, std::string_view Op, std::string_view Class, std::string_view MessageUtf8);
std::string PollLine(uint8_t Ch, uint8_t Status, uint8_t Trailer, const float& Limit, const double& Volume,
                     const double& Money);
std::string PauseLine(uint8_t Ch, uint32_t Ms, int64_t TookMicroseconds);
std::string ReleaseLine();
std::string HeaderLine(const std::string& Iso, const std::string& Driver, const std::string& Library,
                       const std::vector<int32_t>& Modes, bool Continued = false);
// The body of a channel's state line; "ch03 state" alone for a fresh driver's state, which is
// never written.
std::string StateLine(uint8_t Ch, const ChannelState& State);
// The body of an again line.
std::string AgainLine(uint8_t Ch, uint64_t Count, int Period, int64_t UntilMs,
                      const std::optional<int64_t>& MeanTookUs);

// Read back (a line with its time, as written).
struct Call {
  int Depth = 0;
  int Ch = 0; // 0: no channel on the line
  std::string Op;
  std::vector<std::string> Args;
};
bool ReadCall(std::string_view Line, Call& Out);

// A return or a raised line: Text is what follows the operation's name.
struct Outcome {
  int Depth = 0;
  int Ch = 0;
  std::string Op;
  bool Raised = false;
  std::string Text;
};
bool ReadOutcome(std::string_view Line, Outcome& Out);

bool IsRelease(std::string_view Line);

// The stored modes of a header; false for a line that is no driver's header.
bool ReadHeader(std::string_view Line, std::vector<int32_t>& Modes);

// A driver's header read back whole.
struct DriverHeader {
  std::string Iso;     // the wall clock at the driver's time 0, as written
  std::string Driver;  // NAME VERSION
  std::string Library; // the library file
  std::vector<int32_t> Modes;
  bool Continued = false;
};
bool ReadDriverHeader(std::string_view Line, DriverHeader& Out);

// A state line read back.
struct StateRead {
  int64_t AtMs = 0;
  uint8_t Ch = 0;
  ChannelState State; // the keys left out at a fresh driver's values
};
bool ReadStateLine(std::string_view Line, StateRead& Out);

// An again line read back.
struct Again {
  int64_t AtMs = 0; // the first repeat's time
  uint8_t Ch = 0;
  uint64_t Count = 0;
  int Period = 0;
  int64_t UntilMs = 0; // the last repeat's time
  std::optional<int64_t> MeanTookUs;
};
bool ReadAgain(std::string_view Line, Again& Out);

// The line without its time.
std::string_view Body(std::string_view Line);

} // namespace trace
