#include "demo/Attendant.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "vesk/Exceptions.h"

namespace demo {
namespace {

// The driver's figures are whole hundredths.
int64_t ToHundredths(double Value) { return std::llround(Value * 100.0); }

// How long the driver holds a dispenser at its preset before its own reset: 71 polls that count
// and the one that resets, with one more that may still judge by the reading before the preset.
constexpr int kDriverHoldPolls = 73;

} // namespace

int64_t FillingDeadlineMs(double Litres, double FlowPerMinute, int64_t NozzleDelayMs, double Speed, int HoldPolls,
                          int PollMs) {
  const double simMs = Litres / FlowPerMinute * 60000.0 + static_cast<double>(NozzleDelayMs);
  const double holdMs = static_cast<double>(HoldPolls) * PollMs;
  const double ms = 3.0 * (simMs / Speed + holdMs) + 10000.0;
  // Not a number, infinite or beyond the longest: the longest (a comparison that NaN fails).
  if (!(ms < static_cast<double>(kLongestDeadlineMs))) return kLongestDeadlineMs;
  return ms < 0 ? 0 : static_cast<int64_t>(ms);
}

Attendant::Attendant(TVM30& D, sim::Dispenser& P, const ChannelPlan& Pl, std::size_t I, Board& B,
                     const AttendantSettings& S)
    : Driver(D), Pump(P), Plan(Pl), Index(I), Shared(B), Settings(S) {}

void Attendant::Pause() const { std::this_thread::sleep_for(std::chrono::milliseconds(Settings.PollMs)); }

void Attendant::Show(Stage S) {
  Live.Now = S;
  Shared.Set(Index, Live);
}

bool Attendant::Attempt(const char* Operation, const std::function<void()>& Op, const char* Note) {
  for (int i = 1; i <= Settings.Retries; ++i) {
    try {
      Op();
      return true;
    } catch (const Exception& e) {
      // ESerialIO with the operator's message, or the range-check error of a garbled reply.
      ++Live.Messages;
      Shared.Post({Plan.Ch, Operation, e.Message, i < Settings.Retries ? Note : "giving up"});
      Shared.Set(Index, Live);
      if (i == Settings.Retries) Abandoned = {Operation, e.Message, i};
    }
    Pause();
  }
  return false;
}

bool Attendant::ReadCounter(int64_t& Out) {
  int64_t last = -1;
  int agreeing = 0;
  for (int i = 0; i < Settings.Retries; ++i) {
    double total = 0, second = 0;
    if (!Attempt("ReadTotalizer", [&] { Driver.ReadTotalizer(Plan.Ch, 0, 0, &total, &second, 0, 0); })) return false;
    const int64_t value = ToHundredths(total);
    // The driver reads a counter reply of the wrong length as 0, without an error: on a faulty
    // line a 0 is no reading at all.
    if (value == 0 && Settings.CounterReads > 1) {
      Shared.Post({Plan.Ch, "", "", "the counter read as 0 (a garbled reply): reading it again"});
      continue;
    }
    agreeing = value == last ? agreeing + 1 : 1;
    last = value;
    if (agreeing >= Settings.CounterReads) {
      Out = value;
      return true;
    }
  }
  return false;
}

bool Attendant::Preset() {
  const double value = static_cast<double>(Plan.Preset) / 100.0;
  if (Plan.Kind == sim::PresetKind::Money)
    return Attempt("PresetMoney", [&] { Driver.PresetMoney(Plan.Ch, 0, 0, 0, value); });
  return Attempt("PresetVolume", [&] { Driver.PresetVolume(Plan.Ch, 0, 0, 0, value); });
}

void Attendant::Poll() {
  DispenserStatus st{};
  ++Seen.Polls;
  try {
    Driver.GetStatus(static_cast<uint8_t>(Plan.Ch), 0, 0, &st);
    Live.Status = st.StatusCode;
    Live.HaveStatus = true;
    ++Seen.Codes[st.StatusCode];
  } catch (const Exception& e) {
    ++Live.Messages;
    ++Seen.Raised;
    Shared.Post({Plan.Ch, "GetStatus", e.Message, "polling on"});
  }
  // The driver reads a status reply only while the link state of its last exchange is 1.
  if (Driver.GetLinkState(static_cast<uint8_t>(Plan.Ch)) != 1) ++Seen.LinkDown;
  double volume = 0, money = 0;
  Driver.GetFilling(Plan.Ch, 0, &volume, &money);
  Live.Volume = ToHundredths(volume);
  Live.Money = ToHundredths(money);
  Shared.Set(Index, Live);
}

void Attendant::HostReset(HostResetCause Cause, const char* Why) {
  if (ResetCause == HostResetCause::None) ResetCause = Cause;
  Shared.Post({Plan.Ch, "", "", Why});
  for (int i = 0; i < Settings.Retries && Pump.View().Now != sim::Phase::Idle; ++i)
    Attempt("Reset", [&] { Driver.Reset(Plan.Ch, 0, 0, 0); });
}

ChannelResult Attendant::Run() {
  ChannelResult r;
  r.Plan = Plan;
  try {
    Day(r);
  } catch (const std::exception& e) {
    r.Problem = e.what();
    r.EndedBy = Ending::Failed;
    Show(Stage::Failed);
  }
  // On every path, so that the summary counts what the view showed.
  r.Messages = Live.Messages;
  r.Seen = Seen;
  r.Abandoned = Abandoned;
  r.HostReset = ResetCause;
  return r;
}

void Attendant::Day(ChannelResult& r) {
  const int ch = Plan.Ch;
  Show(Stage::Preparing);
  if (!Attempt("AttachChannel", [&] { Driver.AttachChannel(static_cast<uint8_t>(ch)); }) ||
      !Attempt("SetPrice", [&] { Driver.SetPrice(ch, 0, 0, 0, 0, static_cast<double>(Plan.PriceCents) / 100.0); }) ||
      !ReadCounter(r.Before) || !Preset()) {
    r.Problem = "could not set the channel up";
    Show(Stage::Failed);
    return;
  }
  sim::DispenserView v = Pump.View();
  const uint32_t completed = v.CompletedFillings;
  const uint32_t ignored = v.IgnoredResets;
  if (!Attempt("Start", [&] { Driver.Start(ch, 0, 0); })) {
    r.Problem = "could not start the dispenser";
    Show(Stage::Failed);
    return;
  }
  Show(Stage::Filling);
  const auto began = std::chrono::steady_clock::now();
  int atPreset = 0;
  int restarts = 0;
  ChannelLive held; // the driver's figures while the dispenser sat at its preset
  for (;;) {
    Poll();
    v = Pump.View();
    if (v.CompletedFillings > completed) {
      r.EndedBy = Ending::DriverReset;
      // The driver reads the figures again from the reply of the poll that reset; when that
      // reply could not be decoded, its figures are gone, and the host keeps those it saw.
      if (Live.Volume < held.Volume) {
        Shared.Post({ch, "", "", "the driver's reset cleared its figures: keeping those read at the preset"});
        Live.Volume = held.Volume;
        Live.Money = held.Money;
      }
      break;
    }
    if (v.IgnoredResets > ignored) {
      HostReset(HostResetCause::IgnoredDriverReset,
                "the dispenser stays at its preset after the driver's reset: the host resets it");
      r.EndedBy = Ending::HostReset;
      break;
    }
    if (v.Now == sim::Phase::Reached) {
      if (Live.Volume > held.Volume) held = Live;
      Show(Stage::AtPreset);
      if (++atPreset > kDriverHoldPolls + Settings.HoldGracePolls) {
        HostReset(HostResetCause::NoDriverReset,
                  "the driver has not reset the dispenser at its preset: the host resets it");
        r.EndedBy = Ending::HostReset;
        break;
      }
    } else if (v.Now == sim::Phase::Idle) {
      // A reset that a fault provoked (a garbled reply read as "nothing dispensed").
      if (v.LastEnded.Volume == 0 && restarts < 3) {
        ++restarts;
        Shared.Post({ch, "", "", "the authorisation was withdrawn before any fuel flowed: starting again"});
        if (Preset() && Attempt("Start", [&] { Driver.Start(ch, 0, 0); })) continue;
      }
      r.EndedBy = Ending::EndedEarly;
      break;
    }
    if (std::chrono::steady_clock::now() - began >
        std::chrono::milliseconds(std::min(Settings.DeadlineMs, kLongestDeadlineMs))) {
      HostReset(HostResetCause::TooLong, "the filling takes too long: the host resets it");
      r.Problem = "ran out of time";
      r.EndedBy = Ending::Failed;
      break;
    }
    Pause();
  }
  // The driver's figures as the filling ended; a reset of the host's would clear them.
  r.Volume = Live.Volume;
  r.Money = Live.Money;

  Show(Stage::Closing);
  if (!ReadCounter(r.After)) r.After = -1;
  if (Pump.View().Now != sim::Phase::Idle)
    HostReset(HostResetCause::NotIdle, "the dispenser is not idle after the counter: the host resets it");
  v = Pump.View();
  r.Pump = v.LastEnded;
  if (v.Now != sim::Phase::Idle) {
    // A dispenser that ignores every reset: left as it is, and said so.
    r.Pump = v.Current;
    r.Problem = "the dispenser ignores every reset and stays " + std::string(sim::PhaseName(v.Now));
    r.EndedBy = Ending::Failed;
  }
  Show(r.EndedBy == Ending::Failed ? Stage::Failed : Stage::Done);
}

} // namespace demo
