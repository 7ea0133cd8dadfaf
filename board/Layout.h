// How a board of channels is laid out on a terminal of a given size, and the lines of one frame.
// A frame never takes the terminal's last column (a line that reaches it may wrap) nor more rows
// than leave room for a message line and the cursor, so it can be redrawn in place.
//
// Wide cells (one channel per line, as plain output shows them) are used when the channels fit
// that way, in one or more columns; else compact cells under a header row, in columns; else
// compact cells a page at a time. A status line ends every frame.
#pragma once

#include <string>
#include <vector>

namespace board {

enum class CellFormat { Wide, Compact };

struct Layout {
  CellFormat Format = CellFormat::Wide;
  int Columns = 1;    // channels side by side
  int Rows = 0;       // rows of channels
  bool Paged = false; // not every channel fits: the board shows them a page at a time
  int Width = 79;     // columns a line may take
};

constexpr int kWideCell = 78;    // columns of a wide cell, at most
constexpr int kCompactCell = 39; // and of a compact one

// The layout for Channels channels on a terminal of TermColumns x TermRows cells (80 x 24 when
// the size is not known).
Layout ChooseLayout(int TermColumns, int TermRows, int Channels);
// Pages the layout takes to show every channel (1 when it is not paged).
int Pages(const Layout& L, int Channels);

// One channel as each format shows it: a wide cell (kWideCell columns, or the whole width when the
// wide cells are in one column) and a compact one (kCompactCell), each starting with the channel's
// number.
struct Cell {
  std::string Wide;
  std::string Compact;
};

// A status line: Head, the state counts and Tail, joined by "; " (empty parts left out). Where
// the line is too long for the width, counts are left out whole from the end ("..." in their
// place), then the counts altogether, and only then is the rest cut, at a blank.
struct StatusLine {
  std::string Head;                // "2026-12-19 14:32:05; driver released"
  std::string Total;               // "32 channels"
  std::vector<std::string> Counts; // "3 filling", "29 idle"
  std::string Tail;                // "3 messages; 1.2 s"
};

// The lines of a frame: the compact header row (for compact cells), the cells of Page, and the
// status line, ending with the channels shown ("showing ch 13-24 of 32", always whole) when the
// layout is paged; none wider than the layout's width, none with trailing blanks.
std::vector<std::string> Frame(const Layout& L, const std::vector<Cell>& Cells, const std::string& CompactHeader,
                               int Page, const StatusLine& Status);

// "32 channels" and "3 filling", "29 idle": how many channels are in each state, the states of
// Order first in its order, any others after them as they first come (Head and Tail empty).
StatusLine StateCounts(const std::vector<std::string>& States, const std::vector<std::string>& Order);

} // namespace board
