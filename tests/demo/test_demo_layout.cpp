// The live view's layout: every frame fits its terminal (no line reaches the last column, no
// more rows than leave room for the cursor), and every channel is shown once, on some page.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "demo/ViewLayout.h"
#include "demo/Wording.h"
#include "tests/support/BoardStatus.h"

namespace demo {
namespace {

std::vector<ChannelPlan> PlansOf(int N) {
  std::vector<ChannelPlan> plans;
  for (int ch = 1; ch <= N; ++ch)
    plans.push_back({ch, 9999, ch % 2 ? sim::PresetKind::Money : sim::PresetKind::Volume, ch % 2 ? 999999 : 99999});
  return plans;
}

// The widest figures a channel can show.
std::vector<ChannelLive> Widest(int N) {
  ChannelLive l;
  l.Now = Stage::Filling;
  l.HaveStatus = true;
  l.Status = 0xE1;
  l.Volume = 99999;
  l.Money = 999999;
  l.Messages = 99999;
  return std::vector<ChannelLive>(static_cast<std::size_t>(N), l);
}

TEST(DemoLayout, ChosenForTheTerminal) {
  struct Case {
    int Columns, Rows, Channels;
    CellFormat Format;
    int Side; // channel columns side by side
    bool Paged;
  };
  const Case cases[] = {
      {80, 24, 4, CellFormat::Wide, 1, false},     // the default day, as plain lines show it
      {80, 24, 32, CellFormat::Compact, 2, false}, // every channel on one 80 x 24 screen
      {160, 50, 32, CellFormat::Wide, 1, false},
      {200, 24, 32, CellFormat::Wide, 2, false},
      {120, 30, 32, CellFormat::Compact, 2, false},
      {60, 16, 32, CellFormat::Compact, 1, true}, // too small: a page at a time
      {0, 0, 32, CellFormat::Compact, 2, false},  // size unknown: taken as 80 x 24
  };
  for (const Case& c : cases) {
    const Layout l = ChooseLayout(c.Columns, c.Rows, c.Channels);
    EXPECT_EQ(l.Format, c.Format) << c.Columns << "x" << c.Rows;
    EXPECT_EQ(l.Columns, c.Side) << c.Columns << "x" << c.Rows;
    EXPECT_EQ(l.Paged, c.Paged) << c.Columns << "x" << c.Rows;
  }
}

TEST(DemoLayout, EveryFrameFitsAndShowsEachChannelOnce) {
  for (int n : {1, 4, 32}) {
    const std::vector<ChannelPlan> plans = PlansOf(n);
    const std::vector<ChannelLive> live = Widest(n);
    for (int cols = 20; cols <= 220; cols += 7) {
      for (int rows = 4; rows <= 60; rows += 3) {
        const Layout l = ChooseLayout(cols, rows, n);
        std::map<std::string, int> seen; // "ch NN"
        for (int page = 0; page < Pages(l, n); ++page) {
          const std::vector<std::string> frame = Frame(l, plans, live, page, 12345.6);
          ASSERT_LE(static_cast<int>(frame.size()), rows - 1) << n << " on " << cols << "x" << rows;
          for (const std::string& line : frame) ASSERT_LT(static_cast<int>(Width(line)), cols) << line;
          for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
            const std::string& line = frame[i];
            // A cell starts with the channel number: "ch NN" wide, "NN " compact.
            for (int ch = 1; ch <= n; ++ch) {
              char wide[32], compact[32];
              std::snprintf(wide, sizeof wide, "ch %2d ", ch);
              std::snprintf(compact, sizeof compact, "%2d started", ch);
              if (line.find(wide) != std::string::npos || line.find(compact) != std::string::npos)
                ++seen[std::to_string(ch)];
            }
          }
        }
        if (l.Rows == 0) continue; // a terminal too small for any channel shows the status line alone
        // Cells cut at a narrow terminal may lose their figures, never their channel.
        ASSERT_EQ(seen.size(), static_cast<std::size_t>(n)) << n << " on " << cols << "x" << rows;
        for (const auto& [ch, times] : seen) ASSERT_EQ(times, 1) << "ch " << ch << " on " << cols << "x" << rows;
      }
    }
  }
}

TEST(DemoLayout, CellsKeepTheirWidthAndSayEverything) {
  const ChannelPlan plan{7, 4560, sim::PresetKind::Volume, 2000};
  ChannelLive l;
  l.Now = Stage::Filling;
  l.HaveStatus = true;
  l.Status = 0xD9;
  l.Volume = 1580;
  l.Money = 72048;
  l.Messages = 3;
  EXPECT_EQ(WideCell(plan, l), "ch  7 filling      15.80 l   720.48  of 20.00 l   [#########---]  79% 3 msg");
  EXPECT_EQ(CompactCell(plan, l), " 7 filling   15.80  720.48 20.00l    79");
  EXPECT_EQ(CompactHeader(), "ch state    litres   money preset     %");
  const std::vector<ChannelLive> widest = Widest(1);
  EXPECT_LE(Width(WideCell(PlansOf(1)[0], widest[0])), static_cast<std::size_t>(kWideCell));
  EXPECT_LE(Width(CompactCell(PlansOf(1)[0], widest[0])), static_cast<std::size_t>(kCompactCell));

  const Layout compact = ChooseLayout(80, 24, 2);
  std::vector<ChannelLive> two(2, l);
  two[1].Now = Stage::Done;
  const std::vector<std::string> frame = Frame(compact, PlansOf(2), two, 0, 4.25);
  EXPECT_EQ(frame.back(), "2 channels: 1 filling, 1 done; 6 messages; 4.2 s");
}

TEST(DemoLayout, StatusLineKeepsThePageRangeWholeAndLeavesCountsOutWhole) {
  // 32 channels in every stage of a filling, the figures of the widest.
  std::vector<ChannelLive> live = Widest(32);
  const Stage stages[] = {Stage::Waiting, Stage::Preparing, Stage::Filling, Stage::AtPreset,
                          Stage::Closing, Stage::Done,      Stage::Failed};
  const uint8_t codes[] = {0xE1, 0xD9, 0xD1, 0xC0};
  for (std::size_t i = 0; i < live.size(); ++i) {
    live[i].Now = stages[i % 7];
    live[i].HaveStatus = i % 5 != 0;
    live[i].Status = codes[i % 4];
    live[i].Messages = 1;
  }
  struct Case {
    int Columns, Rows;
    bool Paged;
    bool AllCounts; // every state's count fits
  };
  const Case cases[] = {
      {80, 24, false, false}, {220, 24, false, true}, {80, 10, true, false},
      {60, 10, true, false},  {40, 8, true, false},   {200, 6, true, true},
  };
  const std::set<std::string> names = {"waiting", "setting up", "setup",   "starting", "authorised",
                                       "started", "filling",    "stopped", "idle",     "at preset",
                                       "reached", "counter",    "done",    "FAILED"};
  const std::vector<ChannelPlan> plans = PlansOf(32);
  for (const Case& c : cases) {
    const Layout l = ChooseLayout(c.Columns, c.Rows, 32);
    ASSERT_EQ(l.Paged, c.Paged) << c.Columns << "x" << c.Rows;
    for (int page = 0; page < Pages(l, 32); ++page) {
      const std::string line = Frame(l, plans, live, page, 12345.6).back();
      const std::string at = std::to_string(c.Columns) + "x" + std::to_string(c.Rows) + ": " + line;
      const int sum = vesk_test::CheckStatusLine(line, l, page, 32, names, at);
      if (c.AllCounts) {
        EXPECT_EQ(sum, 32) << at;
      }
    }
  }
}

} // namespace
} // namespace demo
