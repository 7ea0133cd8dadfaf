/*
 * Shows the shared board on the terminal from a worker thread that refreshes until it is stopped.
 * Each refresh takes a snapshot of the channels and either redraws a whole frame or prints the
 * lines that have changed. Call Start once and then Stop, which draws the final state itself.
 */
#include "demo/LiveView.h"

#include "demo/ViewLayout.h"
#include "demo/Wording.h"
#include "platform/Cp1251.h"

namespace demo {
namespace {

constexpr auto kOut = plat::ConsoleStream::Output;
constexpr int kRefreshMs = 100;
constexpr int kFramesPerPage = 20; // a paged view turns its page every two seconds

} // namespace

LiveView::LiveView(Board& B, bool Live) : Shared(B), IsLive(Live), Shown(B.Plans().size()) {}

LiveView::~LiveView() { Stop(); }

void LiveView::Start() {
  if (Running.exchange(true)) return;
  Worker = std::thread([this] {
    while (Running.load()) {
      Refresh();
      std::this_thread::sleep_for(std::chrono::milliseconds(kRefreshMs));
    }
  });
}

void LiveView::Stop() {
  if (Stopped) return;
  Stopped = true;
  // Joining first means the last refresh has Frames, Shown and the screen to itself. The wait can
  // last one refresh interval.
  if (Running.exchange(false)) Worker.join();
  Refresh();
}

std::vector<std::string> LiveView::MessageLines(std::size_t Width) {
  std::vector<std::string> lines;
  for (const OperatorMessage& m : Shared.Take()) {
    std::string line = "ch " + std::to_string(m.Ch) + "  ";
    if (!m.Operation.empty())
      line += m.Operation + ": " + cp1251::ToUtf8(m.Text1251) + " (" + m.Note + ")";
    else
      line += m.Note;
    if (Width == 0) {
      lines.push_back(line);
      continue;
    }
    for (const std::string& l : Wrap(line, Width, "      ")) lines.push_back(l);
  }
  return lines;
}

void LiveView::Draw(const std::vector<ChannelLive>& Live) {
  const plat::ConsoleSize size = Screen.Size();
  const Layout layout = ChooseLayout(size.Columns, size.Rows, static_cast<int>(Live.size()));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Began).count();
  // Integer division holds a page for 20 frames: frames 0 to 19 give page 0, frame 45 gives page
  // 2.
  const std::vector<std::string> frame = Frame(layout, Shared.Plans(), Live, Frames++ / kFramesPerPage, seconds);
  Screen.Draw(MessageLines(static_cast<std::size_t>(layout.Width)), frame, size);
}

void LiveView::Refresh() {
  const std::vector<ChannelLive> live = Shared.Snapshot();
  if (IsLive) {
    Draw(live);
    return;
  }
  std::string text;
  for (const std::string& line : MessageLines(0)) text += line + "\n";
  const std::vector<ChannelPlan>& plans = Shared.Plans();
  for (std::size_t i = 0; i < plans.size(); ++i) {
    // A new line when the state changes or the filling passes a quarter of its preset.
    const std::string key = StateText(live[i]) + "/" + std::to_string(Percent(plans[i], live[i]) / 25);
    if (key == Shown[i]) continue;
    Shown[i] = key;
    text += WideCell(plans[i], live[i]) + "\n";
  }
  if (!text.empty()) plat::WriteText(kOut, text);
}

} // namespace demo
