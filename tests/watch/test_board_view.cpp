// The watch's board on every terminal size: each frame fits (no line reaches the last column, room
// is left for the cursor, with the line of faults too), shows each channel once on some page, and
// the messages above it fit the width.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "board/Wording.h"
#include "tests/support/BoardStatus.h"
#include "watch/BoardView.h"

namespace {

// Channels with the widest figures, faults of every kind and a long message.
watch::Station Busy(int N) {
  watch::Station s;
  // This header sets the clock's time 0; without it the status line would say that there is no
  // time yet. The lines below are at 9999.999 s, or 2 h 46 min 39.999 s, which makes the 14:16:40
  // UTC expected on 80x24.
  s.Line("# vesk trace 2026-12-19T11:30:00.500Z; driver d 1 (l); modes 2; times in seconds since the start");
  for (int ch = 1; ch <= N; ++ch) {
    char c[16];
    std::snprintf(c, sizeof c, "ch%02d", ch);
    const std::string p = "     9999.999 " + std::string(c) + " ";
    s.Line(p + "call PresetMoney(" + std::to_string(ch) + ", 0, 0, 0, 9999.99)");
    s.Line(p + "ret PresetMoney");
    // The cell keeps the money preset set by the call above (9999.99m), not this poll's limit of
    // 999.99. Status E1 gives each channel the state that compact cells word as started, which the
    // search for cells below relies on.
    s.Line(p + "poll status=E1 trailer=00 limit=999.99 volume=999.99 money=9999.99");
    // With the raised exchange and the rc=7 below, these make 1236 faults a channel, shown as 1k
    // in a compact cell.
    for (int i = 0; i < 1234; ++i) s.Line(p + "< wait=50 max=255: -- rc=2");
    s.Line(p + "> 10 raised: line fault");
    s.Line(p + "> 10 rc=7");
    s.Line(p + "raised Start ESerialIO: Невозможно запустить ТРК, и это очень длинное сообщение оператору");
  }
  return s;
}

// The count of sightings is kept over all pages of a layout, so a channel left out of every page
// fails, and so does one repeated on a second page.
TEST(WatchBoard, EveryFrameFitsAndShowsEachChannelOnce) {
  for (int n : {1, 4, 32}) {
    const watch::Station s = Busy(n);
    for (int cols = 20; cols <= 220; cols += 7) {
      for (int rows = 4; rows <= 60; rows += 3) {
        const board::Layout l = board::ChooseLayout(cols, rows, n);
        std::map<int, int> seen;
        for (int page = 0; page < board::Pages(l, n); ++page) {
          const std::vector<std::string> frame = watch::Frame(l, s, page, {}, "waiting for /a/long/path/to/vesk.log");
          ASSERT_LE(static_cast<int>(frame.size()), rows - 1) << n << " on " << cols << "x" << rows;
          for (const std::string& line : frame) ASSERT_LT(static_cast<int>(board::Width(line)), cols) << line;
          // The cells: not the line of faults nor the status line.
          for (std::size_t i = 0; i + 2 < frame.size(); ++i)
            for (int ch = 1; ch <= n; ++ch) {
              // Padding the number to two places keeps channel 1 from being found in "11 started".
              // The status line has to be skipped because its own "32 started" would pass for the
              // cell of channel 32.
              char wide[32], compact[32];
              std::snprintf(wide, sizeof wide, "ch %2d ", ch);
              std::snprintf(compact, sizeof compact, "%2d started", ch);
              if (frame[i].find(wide) != std::string::npos || frame[i].find(compact) != std::string::npos) ++seen[ch];
            }
        }
        // A layout without cell rows has no channel to look for; the frames it gave were still
        // checked for height and width above.
        if (l.Rows == 0) continue;
        ASSERT_EQ(seen.size(), static_cast<std::size_t>(n)) << n << " on " << cols << "x" << rows;
        for (const auto& [ch, times] : seen) ASSERT_EQ(times, 1) << "ch " << ch << " on " << cols << "x" << rows;
      }
    }
  }
  // Here a line may fill all 30 columns, while a frame's line must stay below the terminal's
  // width. The Cyrillic message is longer than 30 columns, and the check uses board::Width because
  // a byte count would take each such letter twice in UTF-8.
  watch::Station s = Busy(2);
  for (const watch::OperatorMessage& m : s.Take())
    for (const std::string& line : watch::MessageLines(s, m, {}, 30)) EXPECT_LE(board::Width(line), 30u) << line;
}

TEST(WatchBoard, CompactCellsOn80x24) {
  const watch::Station s = Busy(32);
  const board::Layout l = board::ChooseLayout(80, 24, 32);
  const std::vector<std::string> frame = watch::Frame(l, s, 0, {}, "");
  ASSERT_EQ(frame.size(), 19u); // the header, 16 rows of two, the faults and the status
  EXPECT_EQ(frame[0], "ch state    litres   money preset   err ch state    litres   money preset   err");
  // Channels run down the first column and then down the second, 16 in each, so channel 17 stands
  // beside channel 1.
  EXPECT_EQ(frame[1], " 1 started  999.99 9999.99 9999.99m  1k 17 started  999.99 9999.99 9999.99m  1k");
  // 32 channels with 1234 unanswered reads each give 39488.
  EXPECT_EQ(frame[17], "line faults: 39488 no reply, 32 raised, 32 failed; 32 operator messages");
  EXPECT_EQ(frame[18], "2026-12-19 14:16:40 UTC; 32 channels: 32 started");
}

} // namespace

namespace {

TEST(WatchBoard, StatesThatDoNotFitTheStatusLineAreLeftOutWhole) {
  watch::Station s;
  // One channel for each state. Channel 7 is called but never polled, and with no driver header
  // among the lines the clock stays unset.
  const char* const lines[] = {
      "        1.000 ch01 poll status=E1 trailer=00 limit=0 volume=0 money=0",
      "        1.000 ch02 poll status=D9 trailer=00 limit=0 volume=0 money=0",
      "        1.000 ch03 poll status=D1 trailer=00 limit=0 volume=0 money=0",
      "        1.000 ch04 poll status=C0 trailer=00 limit=0 volume=0 money=0",
      "        1.000 ch05 call GetStatus(5, 0, 0)",
      "        1.000 ch05 < wait=50 max=255: -- rc=2",
      "        1.000 ch05 raised GetStatus ESerialIO: Can't GetSost",
      "        1.000 ch06 raised GetStatus ERangeError: Range check error",
      "        1.000 ch07 call AttachChannel(7)",
  };
  for (const char* l : lines) s.Line(l);
  const board::Layout compact = board::ChooseLayout(80, 8, 7);
  ASSERT_EQ(compact.Format, board::CellFormat::Compact);
  // Up to "1 idle, " the line takes 66 columns, and the dots make it 69. Adding "1 no reply, "
  // before the dots would make 81, too many for 80 columns, so that count goes as a whole.
  EXPECT_EQ(watch::Frame(compact, s, 0, {}, "").back(),
            "no time yet; 7 channels: 1 started, 1 filling, 1 stopped, 1 idle, ...");
  EXPECT_EQ(watch::Frame(board::ChooseLayout(200, 24, 7), s, 0, {}, "").back(),
            "no time yet; 7 channels: 1 authorised, 1 filling, 1 stopped, 1 idle, 1 no reply, 1 error, 1 not polled");
}

// 32 channels in every state the board names, with the station's clock.
watch::Station Mixed() {
  watch::Station s;
  s.Line("# vesk trace 2026-12-19T11:30:00.500Z; driver d 1 (l); modes 2; times in seconds since the start");
  for (int ch = 1; ch <= 32; ++ch) {
    char c[16];
    std::snprintf(c, sizeof c, "ch%02d", ch);
    const std::string p = "        1.000 " + std::string(c) + " ";
    // The remainders share out the 32 channels as 4, 5, 5, 5, 5, 4 and 4, from 0 to 6, so each of
    // the seven states occurs.
    switch (ch % 7) {
    case 0:
      s.Line(p + "call AttachChannel(" + std::to_string(ch) + ")");
      break;
    case 1:
      s.Line(p + "raised GetStatus ERangeError: Range check error");
      break;
    case 2:
      s.Line(p + "call GetStatus(" + std::to_string(ch) + ", 0, 0)");
      s.Line(p + "< wait=50 max=255: -- rc=2");
      s.Line(p + "raised GetStatus ESerialIO: Can't GetSost");
      break;
    default: {
      const char* const codes[] = {"E1", "D9", "D1", "C0"};
      // Remainders 3 to 6 reach this branch and index the four codes from 0 to 3; a case removed
      // above would send a negative index here.
      s.Line(p + "poll status=" + codes[ch % 7 - 3] + " trailer=00 limit=0 volume=0 money=0");
    }
    }
  }
  return s;
}

TEST(WatchBoard, StatusLineKeepsThePageRangeWholeAndLeavesCountsOutWhole) {
  struct Case {
    int Columns, Rows;
    bool Paged;
    bool AllCounts; // every state's count fits
  };
  const Case cases[] = {
      {80, 24, false, false}, {200, 24, false, true}, {80, 10, true, false},
      {60, 10, true, false},  {40, 8, true, false},   {160, 6, true, true},
  };
  // Both wordings are listed, since the layout decides which is used: E1 is "started" in a compact
  // layout and "authorised" in a wide one.
  const std::set<std::string> names = {"authorised", "filling",    "stopped", "idle",    "no reply",
                                       "error",      "not polled", "started", "unpolled"};
  const watch::Station s = Mixed();
  for (const Case& c : cases) {
    const board::Layout l = board::ChooseLayout(c.Columns, c.Rows, 32);
    ASSERT_EQ(l.Paged, c.Paged) << c.Columns << "x" << c.Rows;
    for (int page = 0; page < board::Pages(l, 32); ++page) {
      const std::string line = watch::Frame(l, s, page, {}, "").back();
      const std::string at = std::to_string(c.Columns) + "x" + std::to_string(c.Rows) + ": " + line;
      // The clock comes first and is kept.
      EXPECT_EQ(line.rfind("2026-12-19", 0), 0u) << at;
      const int sum = vesk_test::CheckStatusLine(line, l, page, 32, names, at);
      // Only a line with room for every state must add up to the 32 channels; elsewhere some
      // counts give way to the width.
      if (c.AllCounts) {
        EXPECT_EQ(sum, 32) << at;
      }
    }
  }
}

} // namespace
