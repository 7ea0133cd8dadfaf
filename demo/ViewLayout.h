// The demo's channels on the board (board/Layout.h lays them out): each channel's cells, and the
// lines of one frame with the status line's elapsed time.
#pragma once

#include <string>
#include <vector>

#include "board/Layout.h"
#include "demo/Board.h"

namespace demo {

using board::CellFormat;
using board::ChooseLayout;
using board::kCompactCell;
using board::kWideCell;
using board::Layout;
using board::Pages;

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
