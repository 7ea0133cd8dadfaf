// The station as its driver's trace shows it, line by line in the trace's order: each channel's
// state (its last poll), figures (volume, money, preset, price), last operator message and the
// faults of its line, and the wall clock of the latest line. It only reads what the lines say;
// nothing is worked out that the driver did not write. A file begun in the middle of a driver's
// life gives each channel's figures in its state lines; the repeats of a channel's recent calls
// that the writer folded into an again line count as the calls they stand for.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace watch {

constexpr int kChannels = 32;

// How the host's last poll of a channel (GetStatus, GetShortStatus) ended.
enum class PollOutcome : uint8_t {
  None,     // none yet
  Returned, // with the status and trailer codes
  NoReply,  // raised after a read that got no reply
  Failed,   // raised otherwise (the line failed, a trailer of 0xC0 or more)
};

enum class PresetKind : uint8_t { None, Volume, Money };

// The faulty exchanges of a channel's line, each counted once.
struct LineFaults {
  uint64_t NoReply = 0; // reads whose reply never reached the driver
  uint64_t Raised = 0;  // exchanges that raised
  uint64_t Failed = 0;  // any other exchange whose result was not 0
  uint64_t Total() const { return NoReply + Raised + Failed; }
  LineFaults& Add(const LineFaults& F, uint64_t Times = 1) {
    NoReply += F.NoReply * Times;
    Raised += F.Raised * Times;
    Failed += F.Failed * Times;
    return *this;
  }
};

struct Channel {
  bool Seen = false; // any line of the channel's so far
  PollOutcome Poll = PollOutcome::None;
  uint8_t Status = 0; // of a poll that returned
  int64_t Volume = 0; // hundredths of a litre
  int64_t Money = 0;  // cents
  PresetKind Kind = PresetKind::None;
  int64_t Preset = 0; // hundredths of a litre or cents, as Kind says
  int64_t Limit = 0;  // the limit the last poll reported, hundredths of a litre
  int64_t Price = -1; // cents; -1 not known
  LineFaults Faults;
  std::string Message; // the last operator message: "Stop: Невозможно остановить ТРК"
};

// An operator message as it came: the operation that raised it and its text.
struct OperatorMessage {
  int Ch = 0;
  int64_t At = -1; // wall clock, milliseconds since 1970 (UTC); -1 not known
  std::string Text;
};

class Station {
public:
  Station();

  // One line of the trace, without its line end.
  void Line(std::string_view Text);

  // Channel 1..32.
  const Channel& At(int Ch) const { return Channels[static_cast<std::size_t>(Ch)]; }
  // The wall-clock time of the latest line (milliseconds since 1970, UTC); -1 not known yet.
  int64_t Now() const { return Latest; }
  // The station's offset from UTC in minutes, from the file header; false when none was read.
  bool Zone(int& Minutes) const;
  // Whether the host has released its driver (and none has been created since).
  bool Released() const { return IsReleased; }
  // Lines the writer reported lost.
  uint64_t Lost() const { return LinesLost; }
  // Operator messages so far, and those not taken yet (the latest few; a message that repeats
  // the channel's last one is counted, not kept again).
  uint64_t Messages() const { return MessageCount; }
  std::vector<OperatorMessage> Take();

private:
  // A host call's lines on its channel, and what they did to the counts.
  struct Block {
    std::vector<std::string> Lines;
    LineFaults Faults;
    uint64_t Messages = 0;
  };
  struct Call {
    bool Open = false;
    std::string Op;
    std::vector<std::string> Args;
    bool NoReply = false; // a read of the call got no reply
    Block Lines;
    LineFaults Before; // the channel's faults when the call began
  };
  static constexpr std::size_t kRecentBlocks = 4; // the most an again line goes back

  void Comment(std::string_view Text);
  void Exchange(Channel& C, Call& Running, std::string_view Text);
  void Ended(int Ch, bool Raised, std::string_view Op, std::string_view Text);
  void State(Channel& C, std::string_view Text);
  void Repeat(int Ch, std::string_view Text);
  void Forget(); // the calls and blocks of the file or driver before
  int64_t Wall(int64_t TraceMs) const { return Epoch < 0 ? -1 : Epoch + TraceMs; }

  std::array<Channel, kChannels + 1> Channels{};
  std::array<Call, kChannels + 1> Calls{};
  std::array<std::deque<Block>, kChannels + 1> Recent{};
  bool Replaying = false; // a block again, for an again line: its time is ReplayMs, nothing counted
  int64_t ReplayMs = 0;
  int64_t Epoch = -1; // the driver's time 0 on the wall clock
  int64_t LineMs = 0; // the time of the line being read
  int64_t Latest = -1;
  bool HaveZone = false;
  int ZoneMinutes = 0;
  bool IsReleased = false;
  uint64_t LinesLost = 0;
  uint64_t MessageCount = 0;
  std::deque<OperatorMessage> Pending;
};

} // namespace watch
