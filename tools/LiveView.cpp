/*
 * Shows the channels' progress from the shared Board, either redrawn in place on a terminal or as
 * plain lines when something changes. Start runs a thread that calls Refresh about every 100 ms;
 * Stop joins it and refreshes once more from the caller's thread. The drawing state has no lock,
 * so Refresh must not run on two threads at once.
 */
#include "tools/LiveView.h"

#include <chrono>

#include "platform/Cp1251.h"

namespace demo {
namespace {

// The stage decides first; only during Filling does the dispenser's status byte choose the word,
// and an unlisted byte is shown in hex.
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
  if (!L.HaveStatus) return "starting";
  switch (L.Status) {
  case 0xE1:
    return "authorised";
  case 0xD9:
    return "filling";
  case 0xD1:
    return "stopped";
  case 0xC0:
    return "idle";
  default:
    break;
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "state %02X", L.Status);
  return buf;
}

// Progress towards the preset in percent, 0..100.
int Percent(const ChannelPlan& P, const ChannelLive& L) {
  if (P.Preset <= 0) return 0;
  const int64_t done = P.Kind == sim::PresetKind::Money ? L.Money : L.Volume;
  // Division rounds down, so 1999 of 2000 is 99 and 100 appears only once the preset is reached.
  // Overshoot is held at 100.
  const int64_t pct = done * 100 / P.Preset;
  return static_cast<int>(pct < 0 ? 0 : pct > 100 ? 100 : pct);
}

} // namespace

// The keys in Shown start empty, so the first plain refresh prints every channel.
LiveView::LiveView(Board& B, bool Live, std::FILE* O) : Shared(B), IsLive(Live), Out(O), Shown(B.Plans().size()) {}

LiveView::~LiveView() { Stop(); }

std::string LiveView::Line(const ChannelPlan& Plan, const ChannelLive& Live) {
  // At most 80 columns: a line that wraps would spoil the redrawing in place.
  constexpr int kBar = 12;
  const int pct = Percent(Plan, Live);
  // Rounds down as well: 50% fills 6 of 12 cells, 99% fills 11.
  std::string bar(static_cast<std::size_t>(pct * kBar / 100), '#');
  bar.resize(kBar, '-');
  char buf[160];
  std::snprintf(buf, sizeof buf, "ch %2d %-10s %7s l %8s  of %-9s [%s]%4d%%", Plan.Ch, StateText(Live).c_str(),
                Figure(Live.Volume).c_str(), Figure(Live.Money).c_str(), PresetText(Plan.Kind, Plan.Preset).c_str(),
                bar.c_str(), pct);
  std::string s = buf;
  if (Live.Messages) s += " " + std::to_string(Live.Messages) + " msg";
  return s;
}

void LiveView::Start() {
  // A second Start must not assign over a running thread, which would end the program.
  if (Running.exchange(true)) return;
  Worker = std::thread([this] {
    while (Running.load()) {
      Refresh();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
}

void LiveView::Stop() {
  // Lets the destructor follow an explicit Stop without drawing again.
  if (Stopped) return;
  Stopped = true;
  // Joined before the last refresh; this can wait out the thread's current sleep.
  if (Running.exchange(false)) Worker.join();
  Refresh();
}

void LiveView::PrintMessages() {
  for (const OperatorMessage& m : Shared.Take()) {
    std::string line = "ch " + std::to_string(m.Ch) + "  ";
    if (!m.Operation.empty())
      line += m.Operation + ": " + cp1251::ToUtf8(m.Text1251) + " (" + m.Note + ")";
    else
      line += m.Note;
    // In the live view a message lands on an old channel row, which is erased first.
    if (IsLive) std::fputs("\x1b[2K", Out);
    std::fprintf(Out, "%s\n", line.c_str());
  }
}

void LiveView::Refresh() {
  const std::vector<ChannelLive> live = Shared.Snapshot();
  const std::vector<ChannelPlan>& plans = Shared.Plans();
  if (IsLive) {
    // Goes back up over the rows drawn last time. Messages then take the top rows and the channels
    // are redrawn below them, so messages scroll up and stay.
    if (Drawn > 0) std::fprintf(Out, "\x1b[%dA", Drawn);
    PrintMessages();
    for (std::size_t i = 0; i < plans.size(); ++i) std::fprintf(Out, "\x1b[2K%s\n", Line(plans[i], live[i]).c_str());
    Drawn = static_cast<int>(plans.size());
  } else {
    PrintMessages();
    for (std::size_t i = 0; i < plans.size(); ++i) {
      // A new line when the state changes or the filling passes a quarter of its preset.
      const std::string key = StateText(live[i]) + "/" + std::to_string(Percent(plans[i], live[i]) / 25);
      // The key holds the state and the quarter: 24% gives 0, 25% gives 1, 100% gives 4.
      if (key == Shown[i]) continue;
      Shown[i] = key;
      std::fprintf(Out, "%s\n", Line(plans[i], live[i]).c_str());
    }
  }
  std::fflush(Out);
}

} // namespace demo
