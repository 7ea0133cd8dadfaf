// The checks a board's status line must pass on any terminal, for the demo's live view and
// vesk-watch alike: it fits the width, ends with the whole page range when the board is paged,
// and holds only whole state counts.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>

#include "board/Layout.h"
#include "board/Wording.h"

namespace vesk_test {

// Checks Line, the status line of Page of Channels channels laid out as L, whose states are
// named among Names; At says which line failed. Returns the sum of the counts it shows, or -1
// when it shows none.
inline int CheckStatusLine(const std::string& Line, const board::Layout& L, int Page, int Channels,
                           const std::set<std::string>& Names, const std::string& At) {
  EXPECT_LE(board::Width(Line), static_cast<std::size_t>(L.Width)) << At;
  if (L.Paged) {
    const int perPage = L.Columns * L.Rows;
    const int first = Page * perPage + 1;
    const std::string range = "showing ch " + std::to_string(first) + "-" +
                              std::to_string(std::min(first + perPage - 1, Channels)) + " of " +
                              std::to_string(Channels);
    EXPECT_EQ(Line.substr(Line.size() - std::min(Line.size(), range.size())), range) << At;
  }
  const std::string total = board::Counted(Channels, "channel") + ":";
  const std::size_t at = Line.find(total);
  if (at == std::string::npos) return -1;
  const std::size_t from = at + total.size();
  // "N state" each, or "..." last for those left out.
  std::stringstream counts(Line.substr(from, Line.find(';', from) - from));
  int sum = 0;
  for (std::string part; std::getline(counts, part, ',');) {
    if (!part.empty() && part.front() == ' ') part.erase(0, 1);
    if (part == "...") {
      EXPECT_TRUE(counts.eof()) << At;
      continue;
    }
    const std::size_t blank = part.find(' ');
    const bool whole = blank != std::string::npos && blank > 0 && part.find_first_not_of("0123456789") == blank &&
                       Names.count(part.substr(blank + 1)) > 0;
    EXPECT_TRUE(whole) << "'" << part << "' in " << At;
    if (!whole) return -1;
    sum += std::stoi(part.substr(0, blank));
  }
  return sum;
}

} // namespace vesk_test
