/*
 * Turns the state held by a Station into lines of text for a terminal. Frame takes the channels
 * from Shown, builds a wide and a compact cell for each, and passes them with the state counts to
 * board::Frame, then slips in a line of faults if there is something to report. MessageLines works
 * apart from it, on one operator message at a time. Nothing is kept between calls and the Station
 * is only read, so each frame is built from scratch.
 */
#include "watch/BoardView.h"

#include <cstdio>

#include "board/Wording.h"
#include "trace/TraceInput.h"

namespace watch {
namespace {

using board::Figure;

// The states in the order a filling goes through them, then the faults.
const std::vector<std::string> kOrder = {"authorised", "filling", "stopped", "idle", "no reply", "error", "not polled"};

// Both names are ten letters long, too wide for the compact state column of eight; "started" and
// "unpolled" fit.
std::string Shorter(const std::string& Name) {
  if (Name == "authorised") return "started";
  if (Name == "not polled") return "unpolled";
  return Name;
}

// A money preset carries no unit here, while the compact form marks it with "m". With no preset
// known, the limit from the last poll stands in: a Limit of 5000 is 50 litres. With neither, a
// dash.
std::string PresetWide(const Channel& C) {
  switch (C.Kind) {
  case PresetKind::Volume:
    return Figure(C.Preset) + " l";
  case PresetKind::Money:
    return Figure(C.Preset);
  case PresetKind::None:
    break;
  }
  return C.Limit > 0 ? Figure(C.Limit) + " l" : "-";
}

std::string PresetCompact(const Channel& C) {
  switch (C.Kind) {
  case PresetKind::Volume:
    return Figure(C.Preset) + "l";
  case PresetKind::Money:
    return Figure(C.Preset) + "m";
  case PresetKind::None:
    break;
  }
  return C.Limit > 0 ? Figure(C.Limit) + "l" : "-";
}

// A count in three columns: 999, then 12k, 3M.
std::string Count3(uint64_t N) {
  // A channel without faults leaves its err column blank, so the others stand out.
  if (N == 0) return "";
  if (N < 1000) return std::to_string(N);
  if (N < 100000) return std::to_string(N / 1000) + "k";
  return std::to_string(N / 1000000 < 99 ? N / 1000000 : 99) + "M";
}

// Kinds with a count of zero are left out: 2 without reply and 1 failed give "2 no reply, 1
// failed". The result is empty when there are none, which WideCell tests for.
std::string FaultWords(const LineFaults& F) {
  std::string s;
  auto add = [&](uint64_t N, const char* What) {
    if (N == 0) return;
    s += (s.empty() ? "" : ", ") + std::to_string(N) + " " + What;
  };
  add(F.NoReply, "no reply");
  add(F.Raised, "raised");
  add(F.Failed, "failed");
  return s;
}

} // namespace

// The outcome of the poll comes before the status code, because Status can still hold the code of
// an earlier poll when the latest one raised.
std::string StateText(const Channel& C) {
  switch (C.Poll) {
  case PollOutcome::None:
    return "not polled";
  case PollOutcome::NoReply:
    return "no reply";
  case PollOutcome::Failed:
    return "error";
  case PollOutcome::Returned:
    break;
  }
  return board::StatusName(C.Status);
}

std::string CompactState(const Channel& C) { return Shorter(StateText(C)); }

std::string WideCell(int Ch, const Channel& C) {
  char buf[160];
  // The widths are minimums, so a longer figure pushes the later columns to the right rather than
  // losing digits.
  std::snprintf(buf, sizeof buf, "ch %2d %-10s %7s l %8s  of %-9s at %5s", Ch, StateText(C).c_str(),
                Figure(C.Volume).c_str(), Figure(C.Money).c_str(), PresetWide(C).c_str(),
                C.Price >= 0 ? Figure(C.Price).c_str() : "-");
  // Faults and message are added outside the fixed buffer, as their length has no bound here.
  std::string s = buf;
  const std::string faults = FaultWords(C.Faults);
  if (!faults.empty()) s += "  " + faults;
  if (!C.Message.empty()) s += "  " + C.Message;
  return s;
}

std::string CompactCell(int Ch, const Channel& C) {
  char buf[96];
  // CompactHeader uses the same column widths; change both together or the headings no longer
  // stand over their figures.
  std::snprintf(buf, sizeof buf, "%2d %-8s %6s %7s %-8s %3s", Ch, CompactState(C).c_str(), Figure(C.Volume).c_str(),
                Figure(C.Money).c_str(), PresetCompact(C).c_str(), Count3(C.Faults.Total()).c_str());
  return board::Cut(buf, board::kCompactCell);
}

std::string CompactHeader() {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%2s %-8s %6s %7s %-8s %3s", "ch", "state", "litres", "money", "preset", "err");
  return buf;
}

std::string ClockOf(const Station& S, int64_t Ms, const ClockChoice& Clock) {
  if (Ms < 0) return "no time yet";
  // To the second: "2026-12-19 14:32:05".
  int zone = 0;
  // The first 19 characters are the date and time to the second. Without a known offset the time
  // is given in UTC and marked so, rather than passed off as local.
  if (!Clock.Utc && S.Zone(zone)) return trace::WallClockText(Ms, zone).substr(0, 19);
  return trace::WallClockText(Ms, 0).substr(0, 19) + " UTC";
}

std::vector<int> Shown(const Station& S) {
  std::vector<int> out;
  for (int ch = 1; ch <= kChannels; ++ch)
    if (S.At(ch).Seen) out.push_back(ch);
  return out;
}

// Page and the layout go straight on to board::Frame; the choice between wide and compact matters
// here only for how the states are spelled.
std::vector<std::string> Frame(const board::Layout& L, const Station& S, int Page, const ClockChoice& Clock,
                               const std::string& Note) {
  const bool compact = L.Format == board::CellFormat::Compact;
  std::vector<board::Cell> cells;
  std::vector<std::string> states, order;
  LineFaults all;
  for (int ch : Shown(S)) {
    const Channel& c = S.At(ch);
    cells.push_back({WideCell(ch, c), CompactCell(ch, c)});
    states.push_back(compact ? CompactState(c) : StateText(c));
    all.Add(c.Faults);
  }
  // The order must be shortened just as the states were, or "started" would find no match for
  // "authorised".
  for (const std::string& s : kOrder) order.push_back(compact ? Shorter(s) : s);
  // What matters most first: the clock and the note are kept, the counts left out to make room.
  board::StatusLine status = board::StateCounts(states, order);
  status.Head = ClockOf(S, S.Now(), Clock);
  if (!Note.empty()) status.Head += "; " + Note;
  if (S.Released()) status.Head += "; driver released";
  std::vector<std::string> lines = board::Frame(L, cells, CompactHeader(), Page, status);
  if (all.Total() > 0 || S.Messages() > 0 || S.Lost() > 0) {
    // With only messages or lost lines to report, the line still begins "line faults: none".
    std::string faults = "line faults: " + (all.Total() > 0 ? FaultWords(all) : std::string("none"));
    if (S.Messages() > 0) faults += "; " + board::Counted(static_cast<long long>(S.Messages()), "operator message");
    if (S.Lost() > 0) faults += "; " + board::Counted(static_cast<long long>(S.Lost()), "trace line") + " lost";
    // Goes in just above the last line, the status line, which stays at the bottom.
    lines.insert(lines.end() - 1, board::Cut(faults, static_cast<std::size_t>(L.Width)));
  }
  return lines;
}

std::vector<std::string> MessageLines(const Station& S, const OperatorMessage& M, const ClockChoice& Clock,
                                      std::size_t Width) {
  std::string when = M.At >= 0 ? ClockOf(S, M.At, Clock) : "";
  // "2026-12-19 14:32:05" becomes "14:32:05"; a UTC time keeps its " UTC".
  if (when.size() >= 19) when = when.substr(11); // the time of day; the date is on the status line
  const std::string line = (when.empty() ? "" : when + " ") + "ch " + std::to_string(M.Ch) + "  " + M.Text;
  if (Width == 0) return {line};
  // The nine spaces are as wide as "14:32:05 ", so continued text starts under "ch".
  return board::Wrap(line, Width, "         ");
}

} // namespace watch
