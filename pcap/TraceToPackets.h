// A trace's exchanges as the packets of a capture: each at its wall-clock time, with its
// duration, and the host's calls and operator messages as the packets' comments.
//
//   pcap::TraceToPackets t;
//   for (each file) { for (each line) t.Line(text, "station.log:12", wall clock of time 0); t.EndOfFile(); }
//   t.Sort();
//   for (std::size_t i = 0; i < t.Count(); ++i) write(t.At(i));
//
// A packet is an exchange line's, in the layout of portkit/HexDump.h with the duration when the
// line has one. Its time is the wall clock of the line's time 0 (its latest driver header's, the
// demo's header's for its trace: trace/TraceInput.h) plus the line's time. Its comments: the host's call line on the
// first exchange the call made, the call's raised line (the operator's message) on its last, the line state's lines on
// the exchange they follow, what an exchange that raised said. A host call that made no exchange but raised, and a gap
// of lost lines, are noted on the packet that follows them in time (their own time first). A folded repeat ("again N of
// P until T took A") becomes its N calls' exchanges, spread evenly from the line's time to T, each taking A, each
// noting that it is one of them. The file's and drivers' headers are the capture's comments.
//
// Each file's again lines refer to its own blocks, so the files may come in any order; Sort puts
// the packets in time order, those of one time in the order of their lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pcap/Pcapng.h"
#include "portkit/TraceReader.h"
#include "trace/TraceLines.h"

namespace pcap {

class TraceToPackets {
public:
  TraceToPackets();

  // One line of a file, without its line end; Where names it in messages ("station.log:12");
  // WallZeroMs: the wall clock (UTC milliseconds) of the line's time 0, none before any header.
  void Line(std::string_view Text, std::string_view Where, std::optional<int64_t> WallZeroMs);
  // The end of a file: the blocks its again lines refer to end with it.
  void EndOfFile();
  // Time order; the notes without an exchange of their own go to the packet after them.
  void Sort();
  // After Sort: only the packets from FromUs on and before ToUs (wall clock, microseconds).
  void Keep(std::optional<int64_t> FromUs, std::optional<int64_t> ToUs);

  std::size_t Count() const { return Packets.size(); }
  pcap::Packet At(std::size_t I) const;
  // Of them, the exchanges of folded repeats.
  std::size_t Repeats() const { return RepeatCount; }
  // The headers of the files and drivers, and what had no packet to go to.
  const std::vector<std::string>& CaptureComments() const { return Headers; }
  // What could not be converted ("station.log:12: not a trace line: ..."), in input order: the
  // first 100 of ProblemCount.
  const std::vector<std::string>& Problems() const { return Trouble; }
  std::size_t ProblemCount() const { return Problems_; }
  // Notes one ("station.log:12: not a trace line: TEXT"; without ": TEXT" when Text is empty).
  void Problem(std::string_view Where, std::string_view What, std::string_view Text);

private:
  struct Item {            // a packet, or a note without a packet when Exchange is kNone
    int64_t AtUs = 0;      // wall clock, microseconds since 1970
    uint64_t Order = 0;    // input order
    uint32_t Exchange = 0; // the exchange: Traced[Exchange]
    uint32_t Notes = 0;    // its comments: NoteSets[Notes], 0 for none
    uint32_t DurationUs = 0;
    bool HasDuration = false;
    bool Inbound = false;
    bool Repeat = false; // one of a folded repeat's
  };
  // A host call's lines, kept so that a repeat of it can be made again: each item's time from the
  // call line's.
  struct Block {
    std::vector<Item> Items; // AtUs: from the call line's time
  };
  struct Channel {
    bool InCall = false;
    int64_t CallAtUs = 0;
    uint32_t CallNote = 0;               // the call line, until an exchange takes it (0: taken or none)
    std::vector<std::size_t> BlockItems; // the call's items so far, by index
    std::optional<std::size_t> Last;     // the channel's last packet, for the line state's notes
    std::deque<Block> Recent;            // the channel's last blocks written, oldest first
  };
  static constexpr uint32_t kNone = 0xFFFFFFFF;

  void Exchange(const portkit::TracedExchange& E, std::string_view What);
  void Note(std::size_t ItemIndex, std::string_view Text);
  void Floating(int64_t AtUs, std::string_view Text);
  void Call(int Ch, int Depth, std::string_view Text);
  void Outcome(int Ch, int Depth, bool Raised, std::string_view Text);
  void Again(const trace::Again& A, std::string_view Where);
  void ForgetBlocks();
  uint32_t Intern(std::vector<std::string>& Pool, std::unordered_map<std::string, uint32_t>& Index, std::string Key);
  int64_t Wall(int64_t AtMs) const { return (ZeroMs + AtMs) * 1000; }

  std::vector<Item> Packets;                   // the exchanges, and until Sort the notes without a packet as well
  std::vector<portkit::TracedExchange> Traced; // each exchange once, without its time
  std::unordered_map<std::string, uint32_t> ExchangeIndex; // by its packet's bytes
  std::vector<std::string> NoteSets;                       // comments joined by '\0'
  std::unordered_map<std::string, uint32_t> NoteIndex;
  std::vector<Channel> Channels;
  int64_t ZeroMs = 0; // the current line's wall clock of time 0
  bool ClockMissingSaid = false;
  int64_t LastAtMs = 0;
  uint64_t NextOrder = 0;
  std::size_t RepeatCount = 0;
  std::vector<std::string> Headers;
  std::vector<std::string> Trouble;
  std::size_t Problems_ = 0;
};

} // namespace pcap
