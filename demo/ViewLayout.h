// How the live view lays the channels out on a terminal of a given size, and the lines of one
// frame. A frame never takes the terminal's last column (a line that reaches it may wrap) nor
// more rows than leave room for a message line and the cursor, so it can be redrawn in place.
//
// Wide cells (one channel per line, as plain output shows them) are used when the channels fit
// that way, in one or more columns; else compact cells under a header row, in columns; else
// compact cells a page at a time. A status line ends every frame.
#pragma once

#include <string>
#include <vector>

#include "demo/Board.h"

namespace demo {

enum class CellFormat { Wide, Compact };

struct Layout {
  CellFormat Format = CellFormat::Wide;
  int Columns = 1;    // channels side by side
  int Rows = 0;       // rows of channels
  bool Paged = false; // not every channel fits: the view shows them a page at a time
  int Width = 79;     // columns a line may take
};

constexpr int kWideCell = 78;    // columns of a wide cell, at most
constexpr int kCompactCell = 39; // and of a compact one

// The layout for Channels channels on a terminal of TermColumns x TermRows cells.
Layout ChooseLayout(int TermColumns, int TermRows, int Channels);
// Pages the layout takes to show every channel (1 when it is not paged).
int Pages(const Layout& L, int Channels);

// The lines of a frame: the header row (compact), the channels of Page, and the status line
// with the elapsed time; none wider than the layout's width.
std::vector<std::string> Frame(const Layout& L, const std::vector<ChannelPlan>& Plans,
                               const std::vector<ChannelLive>& Live, int Page, double Seconds);

// One channel: state, volume, money, preset, progress and its operator messages.
std::string WideCell(const ChannelPlan& Plan, const ChannelLive& Live);
// The same in kCompactCell columns: the preset as the option gives it ("20.00l", "500.00m").
std::string CompactCell(const ChannelPlan& Plan, const ChannelLive& Live);
std::string CompactHeader();

// The channel's state as the wide cell and plain output name it.
std::string StateText(const ChannelLive& Live);
// Progress towards the preset in percent, 0..100.
int Percent(const ChannelPlan& Plan, const ChannelLive& Live);

} // namespace demo
