/*
 * Explains a channel's finished result in sentences for the summary. When the figures disagree,
 * Reasons gives what differs and then the likeliest cause, joined with what the driver reported
 * while it was polled and the faults its line showed. A reset made by the host is told even when
 * the figures agree.
 */
#include "demo/Reasons.h"

#include <algorithm>
#include <cstdio>

#include "demo/Wording.h"
#include "platform/Cp1251.h"

namespace demo {
namespace {

std::string Hex2(int Code) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", Code);
  return buf;
}

std::string Join(const std::vector<std::string>& Parts, const char* Between = ", ", const char* Last = " and ") {
  std::string s;
  // The first part gets no separator and the final one gets Last, so three parts read "a, b and c"
  // and a single part stands alone.
  for (std::size_t i = 0; i < Parts.size(); ++i) s += (i == 0 ? "" : i + 1 == Parts.size() ? Last : Between) + Parts[i];
  return s;
}

// What differs between the driver's figures, the dispenser's and the counter's.
std::string Differences(const ChannelResult& R) {
  std::vector<std::string> parts;
  if (!R.VolumeAgrees())
    parts.push_back("the driver has " + Figure(R.Volume) + " l, the dispenser delivered " + Figure(R.Pump.Volume) +
                    " l");
  if (!R.MoneyAgrees())
    parts.push_back("money: the driver " + Figure(R.Money) + ", the dispenser " + Figure(R.Pump.Money) +
                    ", volume x price " + Figure(R.HostMoney()));
  // A negative reading stands for a counter that could not be read. This comes before the
  // comparison so that no movement is worked out from a missing reading.
  if (R.Before < 0 || R.After < 0)
    parts.push_back(R.Before < 0 && R.After < 0 ? "the counter could not be read"
                    : R.Before < 0              ? "the counter could not be read before the filling"
                                                : "the counter could not be read after the filling");
  else if (!R.CounterAgrees())
    parts.push_back("the counter moved " + Figure(R.After - R.Before) + " l (" + Figure(R.Before) + " -> " +
                    Figure(R.After) + ")");
  // A dispenser that delivered nothing is not said to have stopped early.
  if (!R.Pump.ReachedPreset && R.Pump.Volume > 0)
    parts.push_back("the dispenser stopped at " + Figure(R.Pump.Volume) + " l, before its preset of " +
                    PresetText(R.Plan.Kind, R.Plan.Preset));
  return Join(parts, "; ", "; ");
}

// "the driver reported idle 0xC0 on every poll: link state 0 after every one".
std::string WhatTheDriverSaw(const PollTally& T) {
  // Besides avoiding an empty sentence, this keeps the link test at the end from matching 0 of 0
  // polls.
  if (T.Polls == 0) return {};
  std::vector<std::pair<int, int>> codes; // polls, code
  for (int c = 0; c < 256; ++c)
    if (T.Codes[static_cast<std::size_t>(c)] > 0) codes.emplace_back(T.Codes[static_cast<std::size_t>(c)], c);
  // Most frequent first, since the list below names three codes at most. Codes with equal counts
  // come in no fixed order.
  std::sort(codes.begin(), codes.end(), [](const auto& A, const auto& B) { return A.first > B.first; });
  std::string s;
  // "On every poll" holds only when one code was seen and no poll raised. Otherwise the counts are
  // spelled out, with the unit on the first: for 30, 8 and 2 polls, "poll" goes with the 30 and
  // the others are bare numbers.
  if (codes.size() == 1 && T.Raised == 0) {
    s = "the driver reported " + StatusName(static_cast<uint8_t>(codes[0].second)) + " " + Hex2(codes[0].second) +
        " on every poll (" + std::to_string(T.Polls) + ")";
  } else {
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < codes.size() && i < 3; ++i)
      parts.push_back(StatusName(static_cast<uint8_t>(codes[i].second)) + " " + Hex2(codes[i].second) + " on " +
                      (i == 0 ? Counted(codes[i].first, "poll") : std::to_string(codes[i].first)));
    if (codes.size() > 3) parts.push_back("other codes on the rest");
    s = "of " + Counted(T.Polls, "poll") + ", the driver reported " + Join(parts);
    if (T.Raised > 0) s += (parts.empty() ? "" : "; ") + std::string("GetStatus raised on ") + std::to_string(T.Raised);
  }
  if (T.LinkDown == T.Polls)
    s += ": link state 0 after every poll, and it reads a status reply only while that is 1";
  else if (T.LinkDown > 0)
    s += ": link state 0 after " + std::to_string(T.LinkDown) + " of them, whose replies it did not read";
  return s;
}

std::string HostResetText(const ChannelResult& R) {
  switch (R.HostReset) {
  case HostResetCause::IgnoredDriverReset:
    return "the dispenser stayed at its preset after the driver's reset, so the host reset it";
  case HostResetCause::NoDriverReset:
    return "the driver held the dispenser at its preset and did not reset it, so the host did";
  case HostResetCause::TooLong:
    return "the filling ran out of time, so the host reset it";
  case HostResetCause::NotIdle:
    return "the dispenser was not idle after the counter read, so the host reset it";
  case HostResetCause::None:
    break;
  }
  return {};
}

} // namespace

// Kinds that never showed are skipped, and the first one listed carries the word "exchange" for
// all. The result has its own brackets, so callers append it after a space.
std::string FaultsShown(const sim::LineStats& Line) {
  std::vector<std::string> kinds;
  for (std::size_t k = 0; k < sim::kFaultKinds; ++k) {
    if (Line.Shown[k] == 0) continue;
    kinds.push_back(std::string(sim::kFaultNames[k]) + " on " +
                    (kinds.empty() ? Counted(Line.Shown[k], "exchange") : std::to_string(Line.Shown[k])));
  }
  if (kinds.empty()) return "(no fault on its line)";
  if (kinds.size() == 1) return "(fault " + kinds[0] + ")";
  return "(faults: " + Join(kinds, ", ", ", ") + ")";
}

std::vector<std::string> Reasons(const ChannelResult& R) {
  std::vector<std::string> out;
  const bool agrees = R.Agrees();
  if (!agrees) {
    // A channel that never started has no figures to compare.
    const std::string differs = R.Seen.Polls > 0 ? Differences(R) : std::string();
    if (!differs.empty()) out.push_back("differs: " + differs);
    std::string why;
    // The most specific cause wins: a call that kept raising, then an early end, then the recorded
    // problem of a failed run. The driver's polling record is added to whichever was chosen, or
    // stands alone when none applies.
    if (!R.Abandoned.Operation.empty())
      why = R.Abandoned.Operation + " raised on all " + std::to_string(R.Abandoned.Attempts) + " attempts: \"" +
            cp1251::ToUtf8(R.Abandoned.Message1251) + "\"";
    else if (R.EndedBy == Ending::EndedEarly)
      why = "the filling ended before its preset, on a reset that the host did not ask for";
    else if (R.EndedBy == Ending::Failed && !R.Problem.empty())
      why = R.Problem;
    const std::string saw = WhatTheDriverSaw(R.Seen);
    if (!saw.empty()) why += (why.empty() ? "" : "; ") + saw;
    if (why.empty()) why = "the driver reported nothing amiss";
    out.push_back("why: " + why + " " + FaultsShown(R.Line));
  }
  const std::string reset = HostResetText(R);
  // The line faults are added here only when the figures agree, because otherwise the "why" line
  // has already given them.
  if (!reset.empty()) out.push_back("host: " + reset + (agrees ? " " + FaultsShown(R.Line) : std::string()));
  return out;
}

} // namespace demo
