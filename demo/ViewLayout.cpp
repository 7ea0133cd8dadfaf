#include "demo/ViewLayout.h"

#include <algorithm>
#include <cstdio>

#include "demo/Wording.h"

namespace demo {
namespace {

constexpr int kWideGap = 2;
constexpr int kCompactGap = 1;

int CeilDiv(int A, int B) { return (A + B - 1) / B; }

// A state's name in a compact cell: at most eight columns.
std::string Shorter(const std::string& Name) {
  if (Name == "setting up") return "setup";
  if (Name == "at preset") return "reached";
  if (Name == "authorised") return "started";
  return Name;
}

std::string Pad(const std::string& S, int Columns) {
  std::string out = Cut(S, static_cast<std::size_t>(Columns));
  const std::size_t w = Width(out);
  if (w < static_cast<std::size_t>(Columns)) out.append(static_cast<std::size_t>(Columns) - w, ' ');
  return out;
}

std::string Status(const std::vector<ChannelLive>& Live, bool Compact, int Messages, double Seconds,
                   const std::string& Shown) {
  // The states in the order a filling goes through them.
  static const char* const kOrder[] = {"waiting", "setting up", "starting", "authorised", "filling", "stopped",
                                       "idle",    "at preset",  "counter",  "done",       "FAILED"};
  std::vector<std::pair<std::string, int>> counts;
  for (const char* name : kOrder) counts.emplace_back(name, 0);
  for (const ChannelLive& l : Live) {
    const std::string s = StateText(l);
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& C) { return C.first == s; });
    if (it == counts.end()) {
      counts.emplace_back(s, 0);
      it = counts.end() - 1;
    }
    ++it->second;
  }
  std::string s = Counted(static_cast<long long>(Live.size()), "channel") + ":";
  bool first = true;
  for (const auto& [name, n] : counts) {
    if (n == 0) continue;
    s += (first ? " " : ", ") + std::to_string(n) + " " + (Compact ? Shorter(name) : name);
    first = false;
  }
  char time[32];
  std::snprintf(time, sizeof time, "%.1f s", Seconds);
  s += "; " + Counted(Messages, "message") + "; " + time;
  if (!Shown.empty()) s += "; " + Shown;
  return s;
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
  return L.HaveStatus ? StatusName(L.Status) : "starting";
}

int Percent(const ChannelPlan& P, const ChannelLive& L) {
  if (P.Preset <= 0) return 0;
  const int64_t done = P.Kind == sim::PresetKind::Money ? L.Money : L.Volume;
  const int64_t pct = done * 100 / P.Preset;
  return static_cast<int>(pct < 0 ? 0 : pct > 100 ? 100 : pct);
}

std::string WideCell(const ChannelPlan& Plan, const ChannelLive& Live) {
  constexpr int kBar = 12;
  const int pct = Percent(Plan, Live);
  std::string bar(static_cast<std::size_t>(pct * kBar / 100), '#');
  bar.resize(kBar, '-');
  char buf[160];
  std::snprintf(buf, sizeof buf, "ch %2d %-10s %7s l %8s  of %-9s [%s]%4d%%", Plan.Ch, StateText(Live).c_str(),
                Figure(Live.Volume).c_str(), Figure(Live.Money).c_str(), PresetText(Plan.Kind, Plan.Preset).c_str(),
                bar.c_str(), pct);
  std::string s = buf;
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
  std::snprintf(buf, sizeof buf, "%2s %-8s %6s %7s %-8s %3s", "ch", "state", "litres", "money", "preset", "%");
  return buf;
}

Layout ChooseLayout(int TermColumns, int TermRows, int Channels) {
  if (TermColumns <= 0 || TermRows <= 0) {
    TermColumns = 80;
    TermRows = 24;
  }
  Layout l;
  l.Width = std::max(TermColumns - 1, 1);
  // One row for the cursor under the frame, one for the latest message above it.
  const int height = std::max(TermRows - 2, 1);
  const int n = std::max(Channels, 1);

  const int wideMax = (l.Width + kWideGap) / (kWideCell + kWideGap);
  if (wideMax >= 1 && height - 1 >= 1) {
    const int k = CeilDiv(n, height - 1);
    if (k <= wideMax) {
      l.Format = CellFormat::Wide;
      l.Columns = k;
      l.Rows = CeilDiv(n, k);
      return l;
    }
  }
  l.Format = CellFormat::Compact;
  const int compactMax = std::max(1, (l.Width + kCompactGap) / (kCompactCell + kCompactGap));
  const int rows = height - 2; // the header row and the status line
  if (rows >= 1 && CeilDiv(n, rows) <= compactMax) {
    l.Columns = CeilDiv(n, rows);
    l.Rows = CeilDiv(n, l.Columns);
    return l;
  }
  l.Columns = compactMax;
  l.Rows = std::max(rows, 0);
  l.Paged = true;
  return l;
}

int Pages(const Layout& L, int Channels) {
  const int perPage = L.Columns * L.Rows;
  return L.Paged && perPage > 0 ? CeilDiv(Channels, perPage) : 1;
}

std::vector<std::string> Frame(const Layout& L, const std::vector<ChannelPlan>& Plans,
                               const std::vector<ChannelLive>& Live, int Page, double Seconds) {
  const int n = static_cast<int>(Plans.size());
  const bool wide = L.Format == CellFormat::Wide;
  const int cell = wide ? kWideCell : kCompactCell;
  const std::string gap(wide ? kWideGap : kCompactGap, ' ');
  const int perPage = L.Columns * L.Rows;
  const int pages = Pages(L, n);
  const int first = L.Paged ? (Page % pages) * perPage : 0;
  const int shown = std::min(n - first, perPage);
  // Column-major: the first column holds the first channels.
  const int rows = L.Paged ? L.Rows : CeilDiv(std::max(shown, 0), std::max(L.Columns, 1));

  std::vector<std::string> lines;
  if (!wide && rows > 0) {
    std::string header;
    for (int c = 0; c < L.Columns && c * rows < shown; ++c) header += (c ? gap : "") + Pad(CompactHeader(), cell);
    lines.push_back(header);
  }
  for (int r = 0; r < rows; ++r) {
    std::string line;
    for (int c = 0; c < L.Columns; ++c) {
      const int i = first + c * rows + r;
      if (i >= first + shown) break;
      const std::size_t at = static_cast<std::size_t>(i);
      const std::string text = wide ? WideCell(Plans[at], Live[at]) : CompactCell(Plans[at], Live[at]);
      line += (c ? gap : "") + Pad(text, cell);
    }
    lines.push_back(line);
  }
  int messages = 0;
  for (const ChannelLive& l : Live) messages += l.Messages;
  std::string range;
  if (L.Paged)
    range = shown > 0 ? "showing ch " + std::to_string(first + 1) + "-" + std::to_string(first + shown) + " of " +
                            std::to_string(n)
                      : "too small to show the channels";
  lines.push_back(Status(Live, !wide, messages, Seconds, range));
  for (std::string& l : lines) {
    // Trailing blanks of the padding are no use on a terminal.
    l = Cut(l, static_cast<std::size_t>(L.Width));
    while (!l.empty() && l.back() == ' ') l.pop_back();
  }
  return lines;
}

} // namespace demo
