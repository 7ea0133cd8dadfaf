// The station's board as vesk-watch draws it: the demo's board (board/Layout.h) with a cell per
// channel that the trace has shown, its state, figures, faults and last operator message; a line
// of the line's faults; and a status line that starts with the wall clock of the latest line.
#pragma once

#include <string>
#include <vector>

#include "board/Layout.h"
#include "watch/Station.h"

namespace watch {

// The wall clock in the station's local time (the file header's offset), or in UTC.
struct ClockChoice {
  bool Utc = false;
};

// The channel's state as a wide cell names it ("filling", "no reply", "not polled"), and as a
// compact one (eight columns at most: "started" for "authorised").
std::string StateText(const Channel& C);
std::string CompactState(const Channel& C);

// ch, state, litres, money, preset (or the limit the poll reported), price, the faults by kind
// and the last operator message: as long as it takes (the board cuts it to its width).
std::string WideCell(int Ch, const Channel& C);
// ch, state, litres, money, preset and the count of faulty exchanges, in kCompactCell columns.
std::string CompactCell(int Ch, const Channel& C);
std::string CompactHeader();

// "2026-12-19 14:32:05", "2026-12-19 11:32:05 UTC" (also when the trace gives no offset), or
// "no time yet".
std::string ClockOf(const Station& S, int64_t Ms, const ClockChoice& Clock);

// The channels to show: those the trace has shown, in order.
std::vector<int> Shown(const Station& S);

// The lines of a frame: the board of the channels shown; a line of the faults on the lines by
// kind, the operator messages and the trace lines lost, when there are any; and the status line
// (the clock, Note when not empty, whether the driver was released, the states).
std::vector<std::string> Frame(const board::Layout& L, const Station& S, int Page, const ClockChoice& Clock,
                               const std::string& Note);

// An operator message above the board: "14:32:05 ch 3  Stop: Невозможно остановить ТРК",
// broken into lines of Width columns (0: one line).
std::vector<std::string> MessageLines(const Station& S, const OperatorMessage& M, const ClockChoice& Clock,
                                      std::size_t Width);

} // namespace watch
