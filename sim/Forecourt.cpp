/*
 * Carries exchanges between a host and 32 simulated dispensers, spoiling some of them on the way.
 * Exchange first runs a due line setup, then rolls the faults of the line, passes a command to the
 * dispenser, and finally fetches, spoils and delivers the reply. Each line has its own mutex over
 * its dice, counters, link state and last error. Handlers call back into methods that take that
 * mutex, which isn't recursive, so Exchange must release it before running one.
 */
#include "sim/Forecourt.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

using namespace wire;

// The lambda may hold Defaults by reference because the delegated constructor calls it only while
// it runs.
Forecourt::Forecourt(const Clock& Time, DispenserSettings Defaults)
    : Forecourt(Time, [&Defaults](int) { return Defaults; }) {}

Forecourt::Forecourt(const Clock& Time, const std::function<DispenserSettings(int Ch)>& SettingsOf) {
  Dispensers.reserve(kChannels);
  for (int ch = 1; ch <= kChannels; ++ch) {
    Dispensers.push_back(std::make_unique<Dispenser>(static_cast<uint8_t>(ch), Time, SettingsOf(ch)));
    // Even with every probability at zero the stream needs its per-channel start, since an
    // injected Garbage fault draws its bytes from it.
    Lines[ch].Dice.Configure(FaultSettings{}, static_cast<uint8_t>(ch));
  }
}

Forecourt::~Forecourt() = default;

// Dispensers are stored from index 0 but Lines from index 1, hence the Ch - 1. No line lock is
// taken here, whereas Exchange uses the dispenser under one.
Dispenser& Forecourt::At(int Ch) {
  if (!Valid(Ch)) throw std::out_of_range("no dispenser on channel " + std::to_string(Ch));
  return *Dispensers[static_cast<std::size_t>(Ch - 1)];
}

void Forecourt::SetFaults(int Ch, const FaultSettings& Settings) {
  if (!Valid(Ch)) throw std::out_of_range("no line " + std::to_string(Ch));
  std::lock_guard<std::mutex> g(Lines[Ch].Mutex);
  Lines[Ch].Dice.Configure(Settings, static_cast<uint8_t>(Ch));
}

// Locks one line at a time, so exchanges running meanwhile may see some channels changed and
// others not yet.
void Forecourt::SetFaults(const FaultSettings& Settings) {
  for (int ch = 1; ch <= kChannels; ++ch) SetFaults(ch, Settings);
}

void Forecourt::Inject(int Ch, Fault F, int Count, int After) {
  if (!Valid(Ch)) throw std::out_of_range("no line " + std::to_string(Ch));
  std::lock_guard<std::mutex> g(Lines[Ch].Mutex);
  Lines[Ch].Dice.Inject(F, Count, After);
}

LineStats Forecourt::Stats(int Ch) const {
  if (!Valid(Ch)) throw std::out_of_range("no line " + std::to_string(Ch));
  std::lock_guard<std::mutex> g(Lines[Ch].Mutex);
  return Lines[Ch].Stats;
}

// The code is that of the latest failed exchange; a successful one leaves it as it was.
int32_t VESK_CALL Forecourt::QueryErrorCode(uint8_t Ch) {
  if (!Valid(Ch)) return kErrNoLine;
  std::lock_guard<std::mutex> g(Lines[Ch].Mutex);
  return Lines[Ch].LastError;
}

void VESK_CALL Forecourt::ReportReplyState(uint8_t Ch, uint8_t State) {
  if (!Valid(Ch)) return;
  std::lock_guard<std::mutex> g(Lines[Ch].Mutex);
  if (State == kReplyAccepted) ++Lines[Ch].Stats.RepliesAccepted;
  if (State == kReplyRejected) ++Lines[Ch].Stats.RepliesRejected;
}

uint8_t VESK_CALL Forecourt::QueryLinkState(uint8_t Ch) {
  if (!Valid(Ch)) return kLinkDown;
  std::lock_guard<std::mutex> g(Lines[Ch].Mutex);
  return Lines[Ch].Link;
}

void VESK_CALL Forecourt::ConfigureLine(uint8_t Ch, int32_t Kind, int32_t Params) {
  if (!Valid(Ch)) return;
  std::lock_guard<std::mutex> g(Lines[Ch].Mutex);
  if (Kind == kLineKind && Params == kLineParams)
    ++Lines[Ch].Stats.LineConfigured;
  else
    ++Lines[Ch].Stats.BadLineConfig;
}

// The caller must hold the line's mutex. At most one fault shows per reply, and a fault that shows
// keeps the later ones from being rolled, so their injections wait for another read.
void Forecourt::Spoil(Line& L, std::vector<uint8_t>& Reply) {
  auto count = [&L](uint64_t Modulus) { return static_cast<std::size_t>(L.Dice.Next() % Modulus); };
  if (L.Dice.Roll(Fault::Garbage)) {
    ++L.Stats.Shown[static_cast<std::size_t>(Fault::Garbage)];
    Reply.resize(1 + count(kLongestReply));
    for (uint8_t& b : Reply) b = static_cast<uint8_t>(L.Dice.Next());
    return;
  }
  if (L.Dice.Roll(Fault::Short)) {
    ++L.Stats.Shown[static_cast<std::size_t>(Fault::Short)];
    // Draws 1 + 0..8 bytes; the minimum keeps an 8-byte counter reply from growing when 9 is
    // drawn.
    Reply.resize(std::min(Reply.size(), 1 + count(kFillingReplyLength - 1)));
    return;
  }
  // The length test comes first so that the state byte is known to exist. Bit 3 is set in the
  // filling and ended states and clear in idle and authorised.
  const bool figures = (Reply.size() == kFillingReplyLength || Reply.size() == kFillingLimitReplyLength) &&
                       (Reply[kStateByte] & 0x08) != 0;
  if (figures && L.Dice.Roll(Fault::NonDecimal)) {
    ++L.Stats.Shown[static_cast<std::size_t>(Fault::NonDecimal)];
    const std::size_t at = (Reply.size() == kFillingLimitReplyLength ? kVolumeAt13 : kVolumeAt10) + count(kGroupBytes);
    // Keeps the high digit and replaces the low one with A..F: 0x45 with a draw of 2 becomes 0x4C.
    Reply[at] = static_cast<uint8_t>((Reply[at] & 0xF0) | (0x0A + count(6)));
  }
}

int32_t VESK_CALL Forecourt::Exchange(uint8_t Ch, uint8_t Ch2, uint8_t* Send, uint8_t SendLen, uint8_t* ReplyBuf,
                                      uint8_t /*Wait*/, uint8_t ReplyMax) {
  if (!Valid(Ch)) return kErrNoLine;
  Line& line = Lines[Ch];
  Dispenser& dispenser = At(Ch);

  // A line that went down is set up again before anything else crosses it. The handler calls
  // back into ConfigureLine, so no lock is held while it runs.
  LineSetupHandler setup{};
  {
    std::lock_guard<std::mutex> g(line.Mutex);
    // The flag is cleared under the lock, so two threads can't both run the setup. With no handler
    // installed it stays set and the next exchange looks again.
    if (line.NeedsSetup) {
      setup = Handlers.LineSetup(Ch);
      if (setup.Code) {
        line.NeedsSetup = false;
        ++line.Stats.LineSetupsCalled;
      }
    }
  }
  if (setup.Code) setup.Code(setup.Data, Ch);

  std::unique_lock<std::mutex> lock(line.Mutex);
  LineStats& stats = line.Stats;
  auto shown = [&stats](Fault F) { ++stats.Shown[static_cast<std::size_t>(F)]; };
  ++stats.Exchanges;
  if (Ch2 != Ch) ++stats.ChannelMismatch;
  const bool sends = SendLen > 0;
  const bool reads = ReplyMax > 0;
  if (sends) ++stats.Commands;
  if (reads) ++stats.Reads;
  // Each exchange brings the link back up; only a LinkDown roll below lowers it, until the next
  // exchange.
  line.Link = kLinkUp;

  if (line.Dice.Roll(Fault::NoReply)) {
    shown(Fault::NoReply);
    line.LastError = kErrNoReply;
    return kErrNoReply;
  }
  if (line.Dice.Roll(Fault::Throw)) {
    shown(Fault::Throw);
    // Set before the throw so that QueryErrorCode can report it; unwinding releases the lock.
    line.LastError = kErrLineFault;
    throw LineFault(Ch);
  }
  if (line.Dice.Roll(Fault::LinkDown)) {
    shown(Fault::LinkDown);
    line.Link = kLinkDown;
    line.NeedsSetup = true;
  }

  if (sends) {
    bool ignoreReset = false;
    // The roll stands last so that an injected StuckAtPreset is used up only by a lone reset
    // reaching a dispenser at its preset.
    if (SendLen == 1 && Send[0] == kReset && dispenser.AtPreset() && line.Dice.Roll(Fault::StuckAtPreset)) {
      shown(Fault::StuckAtPreset);
      ignoreReset = true;
    }
    if (!dispenser.Command(Send, SendLen, ignoreReset)) {
      line.LastError = kErrBadCommand;
      return kErrBadCommand;
    }
  }
  // One exchange may both send and read; the reply is then fetched after the command took effect.
  // A pure command ends here without calling the reply handler.
  if (!reads) return kOk;

  std::vector<uint8_t> reply = dispenser.Reply();
  Spoil(line, reply);
  lock.unlock();

  // The handler reports back through ReportReplyState, so it runs without the lock.
  int32_t error = kOk;
  switch (Deliver(Ch, reply.data(), reply.size(), ReplyBuf, ReplyMax).Outcome) {
  case portkit::Delivery::Accepted:
  case portkit::Delivery::NoHandler:
    return kOk;
  case portkit::Delivery::Rejected:
    error = kErrRejected;
    break;
  case portkit::Delivery::NoReply:
    error = kErrNoReply;
    break;
  }
  lock.lock();
  line.LastError = error;
  return error;
}

} // namespace sim
