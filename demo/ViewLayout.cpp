/*
 * Words the live state of the channels for the board. Frame pairs Plans and Live by index, builds
 * a wide and a compact cell for each channel, and hands them to board::Frame with the status line.
 * StateText is the one source of state names for the cells and the status counts, and Shorter
 * abbreviates them where the format is compact. Nothing is stored here, so a frame follows from
 * its arguments alone.
 */
#include "demo/ViewLayout.h"

#include <algorithm>
#include <cstdio>

#include "demo/Wording.h"

namespace demo {
namespace {

// A state's name in a compact cell: at most eight columns.
std::string Shorter(const std::string& Name) {
  // These three names are wider than eight columns. Others pass unchanged, so a new long name
  // needs a line here to keep CompactCell's columns aligned.
  if (Name == "setting up") return "setup";
  if (Name == "at preset") return "reached";
  if (Name == "authorised") return "started";
  return Name;
}

// The states in the order a filling goes through them.
const std::vector<std::string> kOrder = {"waiting", "setting up", "starting", "authorised", "filling", "stopped",
                                         "idle",    "at preset",  "counter",  "done",       "FAILED"};

board::StatusLine Status(const std::vector<ChannelLive>& Live, bool Compact, double Seconds) {
  std::vector<std::string> states, order;
  int messages = 0;
  for (const ChannelLive& l : Live) {
    states.push_back(Compact ? Shorter(StateText(l)) : StateText(l));
    messages += l.Messages;
  }
  // Shortened just as the states above, so that both lists given to StateCounts spell a state
  // alike: "setting up" is "setup" in both.
  for (const std::string& s : kOrder) order.push_back(Compact ? Shorter(s) : s);
  char time[32];
  std::snprintf(time, sizeof time, "%.1f s", Seconds);
  board::StatusLine status = board::StateCounts(states, order);
  status.Tail = Counted(messages, "message") + "; " + time;
  return status;
}

} // namespace

std::string StateText(const ChannelLive& L) {
  switch (L.Now) {
  case Stage::Waiting:
    return "waiting";
  case Stage::Preparing:
    return "setting up";
  case Stage::Closing:
    return "counter";
  case Stage::Done:
    return "done";
  case Stage::Failed:
    return "FAILED";
  case Stage::AtPreset:
    return "at preset";
  case Stage::Filling:
    break;
  }
  // Only the filling stage gets here; the driver's status names it, once there is one.
  return L.HaveStatus ? StatusName(L.Status) : "starting";
}

int Percent(const ChannelPlan& P, const ChannelLive& L) {
  // Without a preset there is no target, and the division below must not meet a zero.
  if (P.Preset <= 0) return 0;
  const int64_t done = P.Kind == sim::PresetKind::Money ? L.Money : L.Volume;
  // Multiplied before dividing, and cut rather than rounded: 1500 of 2000 is 75, and 1999 of 2000
  // is still 99, so 100 means the preset is reached.
  const int64_t pct = done * 100 / P.Preset;
  return static_cast<int>(pct < 0 ? 0 : pct > 100 ? 100 : pct);
}

std::string WideCell(const ChannelPlan& Plan, const ChannelLive& Live) {
  constexpr int kBar = 12;
  const int pct = Percent(Plan, Live);
  // Also cut down: 75 percent fills 9 of the 12 places and 99 percent 11, so the bar is full only
  // at 100.
  std::string bar(static_cast<std::size_t>(pct * kBar / 100), '#');
  bar.resize(kBar, '-');
  char buf[160];
  std::snprintf(buf, sizeof buf, "ch %2d %-10s %7s l %8s  of %-9s [%s]%4d%%", Plan.Ch, StateText(Live).c_str(),
                Figure(Live.Volume).c_str(), Figure(Live.Money).c_str(), PresetText(Plan.Kind, Plan.Preset).c_str(),
                bar.c_str(), pct);
  std::string s = buf;
  // The cap holds this tail to nine columns, as in " 9999 msg".
  if (Live.Messages) s += " " + std::to_string(std::min(Live.Messages, 9999)) + " msg";
  return s;
}

std::string CompactCell(const ChannelPlan& Plan, const ChannelLive& Live) {
  const std::string preset = Figure(Plan.Preset) + (Plan.Kind == sim::PresetKind::Money ? "m" : "l");
  char buf[96];
  std::snprintf(buf, sizeof buf, "%2d %-8s %6s %7s %-8s %3d", Plan.Ch, Shorter(StateText(Live)).c_str(),
                Figure(Live.Volume).c_str(), Figure(Live.Money).c_str(), preset.c_str(), Percent(Plan, Live));
  return Cut(buf, kCompactCell);
}

std::string CompactHeader() {
  char buf[64];
  // The same widths as in CompactCell; change both together, or the headings leave their columns.
  std::snprintf(buf, sizeof buf, "%2s %-8s %6s %7s %-8s %3s", "ch", "state", "litres", "money", "preset", "%");
  return buf;
}

std::vector<std::string> Frame(const Layout& L, const std::vector<ChannelPlan>& Plans,
                               const std::vector<ChannelLive>& Live, int Page, double Seconds) {
  std::vector<board::Cell> cells;
  // Live must have an entry for each plan, in the same order; the sizes are not compared.
  for (std::size_t i = 0; i < Plans.size(); ++i)
    cells.push_back({WideCell(Plans[i], Live[i]), CompactCell(Plans[i], Live[i])});
  return board::Frame(L, cells, CompactHeader(), Page, Status(Live, L.Format == CellFormat::Compact, Seconds));
}

} // namespace demo
