// vesk-watch: the station's board, live, from the trace its host's driver writes.
//
//   vesk-watch [--once] [--utc] [--size CxR] TRACE
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "board/Layout.h"
#include "board/Screen.h"
#include "platform/Console.h"
#include "platform/Interrupt.h"
#include "trace/TraceInput.h"
#include "watch/BoardView.h"
#include "watch/Station.h"
#include "watch/TraceFollow.h"
#include "watch/WatchOptions.h"

namespace watch {
namespace {

constexpr auto kOut = plat::ConsoleStream::Output;
constexpr int kPollMs = 200;
constexpr int kFramesPerPage = 10; // a paged board turns its page every two seconds
// Read between two frames at most, so that a long file shows how far it has been read and an
// interrupt is not kept waiting.
constexpr uint64_t kReadPerFrame = 16 << 20;

class Feed : public TraceFollow::Sink {
public:
  explicit Feed(Station& S) : To(S) {}
  void Line(std::string_view Text) override { To.Line(Text); }
  void FileBegins(bool) override {}

private:
  Station& To;
};

plat::ConsoleSize SizeFor(const Options& O, const board::Screen& S) {
  if (O.Columns > 0) return {O.Columns, O.Rows};
  return S.Size();
}

std::string NoteOf(TraceFollow::Standing Now, const TraceFollow& F) {
  switch (Now) {
  case TraceFollow::Standing::Following:
    return "";
  case TraceFollow::Standing::Missing:
    return "waiting for " + trace::Escaped(F.Path());
  case TraceFollow::Standing::Unreadable:
    return "cannot read " + trace::Escaped(F.Path()) + ": " + F.Problem();
  }
  return "";
}

// The rows a terminal of Rows rows leaves for messages above a frame of Lines lines, two kept
// free besides (the cursor's under the frame, and one more).
std::size_t RoomAbove(int Rows, std::size_t Lines) {
  return Lines + 2 < static_cast<std::size_t>(Rows) ? static_cast<std::size_t>(Rows) - Lines - 2 : 0;
}

// The operator messages above a frame: the latest that fit in Room lines.
std::vector<std::string> Above(const Station& S, const std::vector<OperatorMessage>& Messages, const ClockChoice& Clock,
                               const board::Layout& L, std::size_t Room) {
  std::vector<std::string> lines;
  for (auto m = Messages.rbegin(); m != Messages.rend(); ++m) {
    std::vector<std::string> more = MessageLines(S, *m, Clock, static_cast<std::size_t>(L.Width));
    if (lines.size() + more.size() > Room) break;
    lines.insert(lines.begin(), more.begin(), more.end());
  }
  return lines;
}

// The board at the end of the file as it stands, which may also be a kept generation (gzip'd).
int Once(const Options& O) {
  Station station;
  trace::TraceInput in;
  std::string error;
  if (!in.Open({O.Trace}, error)) {
    plat::WriteText(plat::ConsoleStream::Error, "vesk-watch: " + error + "\n");
    return kUnreadable;
  }
  for (trace::InputLine line; in.Next(line);) station.Line(line.Text);
  if (!in.Error().empty()) {
    plat::WriteText(plat::ConsoleStream::Error, "vesk-watch: " + in.Error() + "\n");
    return kUnreadable;
  }
  const board::Screen screen;
  const plat::ConsoleSize size = SizeFor(O, screen);
  const ClockChoice clock{O.Utc};
  const board::Layout layout = board::ChooseLayout(size.Columns, size.Rows, static_cast<int>(Shown(station).size()));
  std::vector<std::string> lines;
  for (int page = 0; page < board::Pages(layout, static_cast<int>(Shown(station).size())); ++page) {
    const std::vector<std::string> frame = Frame(layout, station, page, clock, "");
    lines.insert(lines.end(), frame.begin(), frame.end());
  }
  std::vector<std::string> out = Above(station, station.Take(), clock, layout, RoomAbove(size.Rows, lines.size()));
  out.insert(out.end(), lines.begin(), lines.end());
  std::string text;
  for (const std::string& l : out) text += l + "\n";
  plat::WriteText(kOut, text);
  return kShown;
}

int Live(const Options& O) {
  plat::CatchInterrupts();
  plat::ShowCursor(kOut, false);
  TraceFollow follow(O.Trace);
  Station station;
  Feed feed(station);
  board::Screen screen;
  const ClockChoice clock{O.Utc};
  bool first = true;
  for (int frames = 0; !plat::Interrupted(); ++frames) {
    const TraceFollow::Standing now = follow.Poll(feed, kReadPerFrame);
    const plat::ConsoleSize size = SizeFor(O, screen);
    const int channels = static_cast<int>(Shown(station).size());
    const board::Layout layout = board::ChooseLayout(size.Columns, size.Rows, channels);
    const std::string note = follow.Behind() ? "reading " + trace::Escaped(follow.Path()) + ": " +
                                                   std::to_string(follow.Offset() >> 20) + " MiB so far"
                                             : NoteOf(now, follow);
    const std::vector<std::string> frame = Frame(layout, station, frames / kFramesPerPage, clock, note);
    if (follow.Behind()) {
      // Still reading the file's start: its messages wait for the frame that has read it all.
      screen.Draw({}, frame, size);
      continue;
    }
    // The first whole frame shows the latest messages that fit above it; later ones every new one.
    const std::size_t room = first ? RoomAbove(size.Rows, frame.size()) : SIZE_MAX;
    screen.Draw(Above(station, station.Take(), clock, layout, room), frame, size);
    first = false;
    for (int waited = 0; waited < kPollMs && !plat::Interrupted(); waited += 20)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  plat::ShowCursor(kOut, true);
  return kShown;
}

} // namespace
} // namespace watch

int main(int argc, char** argv) {
  plat::UseUtf8Console();
  watch::Options options;
  const watch::Parsed parsed = watch::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options);
  cli::Report(parsed, "vesk-watch");
  if (parsed.What == watch::Parsed::Help) return watch::kShown;
  if (parsed.What == watch::Parsed::Bad) return watch::kBadOptions;
  return options.Once || !plat::IsTerminal(plat::ConsoleStream::Output) ? watch::Once(options) : watch::Live(options);
}
