/*
 * Works out how a board of channels fits a terminal and renders one frame of it as text lines.
 * ChooseLayout turns the terminal size and the channel count into a Layout; Frame takes that
 * Layout with the cells, picks the page, places the cells column by column and puts the status
 * line last. StateCounts prepares the counts that FitStatus may later shorten. Nothing is kept
 * between calls, so a new size or channel count needs a new Layout.
 */
#include "board/Layout.h"

#include <algorithm>

#include "board/Wording.h"

namespace board {
namespace {

constexpr int kWideGap = 2;
constexpr int kCompactGap = 1;

// A must not be negative and B must be above zero: 32 channels over 20 rows give (32 + 19) / 20 =
// 2 columns.
int CeilDiv(int A, int B) { return (A + B - 1) / B; }

std::string Joined(const std::vector<std::string>& Parts, const char* Sep) {
  std::string s;
  for (const std::string& p : Parts) {
    if (p.empty()) continue;
    s += (s.empty() ? "" : Sep) + p;
  }
  return s;
}

// The counts part with the first Kept counts: "32 channels: 3 filling, ...".
std::string CountsPart(const StatusLine& S, std::size_t Kept) {
  if (S.Total.empty() && S.Counts.empty()) return "";
  std::string s = S.Total + ":";
  for (std::size_t i = 0; i < Kept; ++i) s += (i ? ", " : " ") + S.Counts[i];
  if (Kept < S.Counts.size()) s += Kept ? ", ..." : " ...";
  return s;
}

// The text cut to Columns at the last blank that lets it fit, without the separators left at
// its end.
std::string CutAtBlank(const std::string& Text, std::size_t Columns) {
  std::string s = Cut(Text, Columns);
  // A cut inside a word goes back to the blank before it; a first word longer than Columns stays
  // cut where it is. "driver released; 3 messages" at 17 columns becomes "driver released;" here
  // and loses the semicolon below.
  if (s.size() < Text.size() && Text[s.size()] != ' ') {
    const std::size_t blank = s.rfind(' ');
    if (blank != std::string::npos) s.resize(blank);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == ';' || s.back() == ',')) s.pop_back();
  return s;
}

// The status line in Columns columns, ending with Suffix (kept whole when it fits at all).
std::string FitStatus(const StatusLine& S, const std::string& Suffix, std::size_t Columns) {
  for (std::size_t kept = S.Counts.size() + 1; kept-- > 0;) {
    const std::string line = Joined({S.Head, CountsPart(S, kept), S.Tail, Suffix}, "; ");
    if (Width(line) <= Columns) return line;
  }
  const std::string rest = Joined({S.Head, S.Tail}, "; ");
  const std::string line = Joined({rest, Suffix}, "; ");
  if (Width(line) <= Columns) return line;
  const std::size_t suffix = Width(Suffix);
  // The 2 is the width of "; ". Without room for any of the rest the suffix stands alone, and the
  // test also keeps the unsigned subtraction below from wrapping.
  if (Suffix.empty() || suffix + 2 >= Columns) return CutAtBlank(Suffix.empty() ? rest : Suffix, Columns);
  return Joined({CutAtBlank(rest, Columns - suffix - 2), Suffix}, "; ");
}

} // namespace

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

  // A row of k cells has only k - 1 gaps, so one gap is added to the width before dividing: 80
  // columns give (79 + 2) / (78 + 2) = 1.
  const int wideMax = (l.Width + kWideGap) / (kWideCell + kWideGap);
  if (wideMax >= 1 && height - 1 >= 1) {
    // One row of the height goes to the status line. On 80 x 24 the height is 22, so 21 channels
    // still fit in one wide column, while 22 need k = 2 and fall through to compact cells.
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
    // The rows are worked out again from the columns to even them out: 32 channels with 20 rows
    // free take 2 columns of 16, not 20 and 12.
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

std::vector<std::string> Frame(const Layout& L, const std::vector<Cell>& Cells, const std::string& CompactHeader,
                               int Page, const StatusLine& Status) {
  const int n = static_cast<int>(Cells.size());
  const bool wide = L.Format == CellFormat::Wide;
  // A single column of wide cells may take the whole width.
  const std::size_t cell = !wide            ? kCompactCell
                           : L.Columns == 1 ? std::max<std::size_t>(L.Width, kWideCell)
                                            : kWideCell;
  const std::string gap(wide ? kWideGap : kCompactGap, ' ');
  const int perPage = L.Columns * L.Rows;
  const int pages = Pages(L, n);
  // The page wraps round, so a caller may keep counting up from 0: with 41 channels and 40 to a
  // page, pages 0 and 2 both start at the first channel.
  const int first = L.Paged ? (Page % pages) * perPage : 0;
  const int shown = std::min(n - first, perPage);
  // Column-major: the first column holds the first channels.
  const int rows = L.Paged ? L.Rows : CeilDiv(std::max(shown, 0), std::max(L.Columns, 1));

  std::vector<std::string> lines;
  if (!wide && rows > 0) {
    std::string header;
    for (int c = 0; c < L.Columns && c * rows < shown; ++c) header += (c ? gap : "") + Pad(CompactHeader, cell);
    lines.push_back(header);
  }
  for (int r = 0; r < rows; ++r) {
    std::string line;
    for (int c = 0; c < L.Columns; ++c) {
      const int i = first + c * rows + r;
      // Later columns hold higher indexes, so the first one past the end finishes the row. On a
      // partly filled last page whole rows may stay empty, which keeps paged frames equally tall.
      if (i >= first + shown) break;
      const Cell& at = Cells[static_cast<std::size_t>(i)];
      line += (c ? gap : "") + Pad(wide ? at.Wide : at.Compact, cell);
    }
    lines.push_back(line);
  }
  std::string shows;
  if (L.Paged)
    shows = shown > 0 ? "showing ch " + std::to_string(first + 1) + "-" + std::to_string(first + shown) + " of " +
                            std::to_string(n)
                      : "too small to show the channels";
  lines.push_back(FitStatus(Status, shows, static_cast<std::size_t>(L.Width)));
  for (std::string& l : lines) {
    // Trailing blanks of the padding are no use on a terminal.
    l = Cut(l, static_cast<std::size_t>(L.Width));
    while (!l.empty() && l.back() == ' ') l.pop_back();
  }
  return lines;
}

StatusLine StateCounts(const std::vector<std::string>& States, const std::vector<std::string>& Order) {
  std::vector<std::pair<std::string, int>> counts;
  for (const std::string& name : Order) counts.emplace_back(name, 0);
  for (const std::string& s : States) {
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& C) { return C.first == s; });
    if (it == counts.end()) {
      counts.emplace_back(s, 0);
      // emplace_back may move the vector's storage, so the iterator is taken afresh.
      it = counts.end() - 1;
    }
    ++it->second;
  }
  StatusLine line;
  line.Total = Counted(static_cast<long long>(States.size()), "channel");
  for (const auto& [name, n] : counts)
    if (n > 0) line.Counts.push_back(std::to_string(n) + " " + name);
  return line;
}

} // namespace board
