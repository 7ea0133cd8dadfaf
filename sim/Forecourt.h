// The simulated forecourt: a port dispatcher with a simulated dispenser behind each of its 32
// channels. A host (the demo, a test, an integrator's own program) hands it to the driver as its
// PortDispatcher: every exchange reaches the channel's Dispenser as bytes, and every read calls
// the reply handler that the driver installed, with the reply's length, before it returns.
//
//   sim::ManualClock clock;
//   sim::Forecourt forecourt(clock);
//   TVM30* driver = GetVM30(0, nullptr, &forecourt);
//   forecourt.Inject(3, sim::Fault::NoReply);   // the next exchange on channel 3 gets no answer
//
// A read whose reply the handler refuses returns kErrRejected; one that got nothing back returns
// kErrNoReply without calling the handler. A line that went down (the LinkDown fault) is set up
// again through the driver's line-setup handler before its next exchange. Every call may come
// from any thread; channels never wait for each other.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "vesk/PortDispatcher.h"
#include "portkit/HandlerSlots.h"
#include "sim/Clock.h"
#include "sim/Dispenser.h"
#include "sim/Faults.h"
#include "sim/Wire.h"

namespace sim {

// What one channel's line has seen.
struct LineStats {
  uint32_t Exchanges = 0;
  uint32_t Commands = 0;
  uint32_t Reads = 0;
  std::array<uint32_t, kFaultKinds> Shown{}; // faults shown, per kind
  uint32_t RepliesAccepted = 0;              // ReportReplyState(1)
  uint32_t RepliesRejected = 0;              // ReportReplyState(3)
  uint32_t LineConfigured = 0;               // ConfigureLine with 67 and 0x01001E00
  uint32_t BadLineConfig = 0;                // ConfigureLine with anything else
  uint32_t LineSetupsCalled = 0;             // calls of the driver's line-setup handler
  uint32_t ChannelMismatch = 0;              // exchanges whose two channel arguments differ

  uint32_t ShownOf(Fault F) const { return Shown[static_cast<std::size_t>(F)]; }
};

class Forecourt final : public portkit::HandlerSlots {
public:
  static constexpr int kChannels = 32;

  explicit Forecourt(const Clock& Time, DispenserSettings Defaults = {});
  // Each channel's dispenser with settings of its own.
  Forecourt(const Clock& Time, const std::function<DispenserSettings(int Ch)>& SettingsOf);
  ~Forecourt();
  Forecourt(const Forecourt&) = delete;
  Forecourt& operator=(const Forecourt&) = delete;

  // The dispenser of channel 1..32 (std::out_of_range otherwise).
  Dispenser& At(int Ch);

  // Fault probabilities of one channel, or of every channel (each on its own stream).
  void SetFaults(int Ch, const FaultSettings& Settings);
  void SetFaults(const FaultSettings& Settings);
  // Of the exchanges on Ch that F applies to, the first After pass as usual and the next Count
  // show F (Count 0 cancels an injection).
  void Inject(int Ch, Fault F, int Count = 1, int After = 0);
  LineStats Stats(int Ch) const;

  int32_t VESK_CALL QueryErrorCode(uint8_t Ch) override;
  void VESK_CALL ReportReplyState(uint8_t Ch, uint8_t State) override;
  uint8_t VESK_CALL QueryLinkState(uint8_t Ch) override;
  void VESK_CALL ConfigureLine(uint8_t Ch, int32_t Kind, int32_t Params) override;
  int32_t VESK_CALL Exchange(uint8_t Ch, uint8_t Ch2, uint8_t* Send, uint8_t SendLen, uint8_t* Reply, uint8_t Wait,
                             uint8_t ReplyMax) override;

private:
  struct Line {
    mutable std::mutex Mutex;
    uint8_t Link = wire::kLinkUp;
    int32_t LastError = 0;
    bool NeedsSetup = false;
    FaultDice Dice;
    LineStats Stats;
  };

  static bool Valid(int Ch) { return Ch >= 1 && Ch <= kChannels; }
  // The faults that apply to a reply about to be handed over.
  static void Spoil(Line& L, std::vector<uint8_t>& Reply);

  std::array<Line, kChannels + 1> Lines; // indexed by channel; [0] unused
  std::vector<std::unique_ptr<Dispenser>> Dispensers;
};

} // namespace sim
