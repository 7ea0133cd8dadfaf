// The driver's own kinds of trace line, besides the exchange and line-state lines of
// portkit/ExchangeTrace.h: written by the driver's trace, read back by the replay. Every line but
// the comments starts with the time ("%9lld.%03lld ", seconds since the trace began), which the
// writer adds; these give the rest.
//
//   header   := "# vesk trace " ISO "; driver " NAME " " VERSION " (" LIBRARY "); modes " M {"," M}
//               "; times in seconds since the start"        M: the 32 stored modes, channel 1 first
//   call     := [channel] "call" [":" DEPTH] " " OP "(" [ARG {", " ARG}] ")"
//   return   := [channel] "ret" [":" DEPTH] " " OP [" = " VALUE] {" " NAME "=" VALUE}
//   raised   := [channel] "raised" [":" DEPTH] " " OP " " CLASS ": " MESSAGE
//   channel  := "ch" NN " "     the channel argument of an operation that takes one, when it is 1..32
//   poll     := "ch" NN " poll status=" XX " trailer=" XX " limit=" F " volume=" F " money=" F
//   pause    := "ch" NN " pause " MS " ms took " F " ms"
//   release  := "release"
//
// A call's outcome follows it, with the same channel; the lines of other channels' calls may come
// between them. DEPTH (1 and more) marks a call that the driver made on itself through its table; the host's
// own calls have none. ARG are the values the host passed, in order, without the addresses of
// results; a result written there follows as NAME=VALUE. F is the shortest decimal that reads
// back as the same double. MESSAGE is UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
                       const std::vector<int32_t>& Modes);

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

// The line without its time.
std::string_view Body(std::string_view Line);

} // namespace trace
