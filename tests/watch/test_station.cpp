// The board from a scripted trace: each case a sequence of trace lines, and the cell of channel 3
// that the board must show after them (its state, figures, preset, price, faults and last
// operator message), or the status line with its wall-clock time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "watch/BoardView.h"
#include "watch/Station.h"

namespace {

using watch::Station;

// Only the offset of +03:00 matters to the clock. The time at which the file was begun, 11:32:10,
// is later than the driver's time 0 and must not be taken for it: the trace lines count their
// seconds from the driver's start.
const std::string kFileHeader =
    "# vesk trace file 4; begun 2026-12-19T11:32:10.123Z (local +03:00); after file 3 begun "
    "2026-12-19T10:02:00.000Z; limit 64 MiB, 8 generations";
// Time 0 of the lines that follow. The text ends where a continued header adds its last words, so
// a case makes one by appending "; continued"; without them the header stands for a new driver,
// which clears the channel's state, figures, preset and price.
const std::string kDriver = "# vesk trace 2026-12-19T11:30:00.500Z; driver v2.50#Протокол к VESK-01 2.50.0 (VESK.dll); "
                            "modes 2,2,2; times in seconds since the start";

// Two host calls on channel 3: a poll without a reply, and one that returned (its read with the
// duration that the driver's trace writes).
const std::string kNoReplyBlock[] = {"        1.000 ch03 call GetStatus(3, 0, 0)",
                                     "        1.000+50.112 ch03 < wait=50 max=255: -- rc=2",
                                     "        1.050 ch03 raised GetStatus ESerialIO: Can't GetSost"};
// The newer of the two blocks that an again line with a period of 2 goes back to. It differs from
// the block above in both state and fault count, so a cell shows which block came last and how
// often the older one was repeated.
const std::string kFillingBlock[] = {
    "        1.100 ch03 call GetStatus(3, 0, 0)",
    "        1.100+0.021 ch03 < wait=50 max=255: 03 0E 00 00 20 00 00 39 23 00 00 75 01",
    "        1.100 ch03 poll status=D9 trailer=00 limit=20 volume=5.25 money=239.4",
    "        1.100 ch03 ret GetStatus"};

// Feeds the lines in the order given, which matters: an again line refers to the blocks before it,
// and a later poll replaces the state of an earlier one.
Station Read(const std::vector<std::string>& Lines) {
  Station s;
  for (const std::string& l : Lines) s.Line(l);
  return s;
}

// Each case starts with a fresh station, so nothing carries over from one to the next, and a cell
// shows only what its own lines brought about.
TEST(WatchStation, ChannelCellsFromTheLines) {
  // Used by many cases to give the channel figures first, so that a later line that wrongly clears
  // or replaces them shows up in the cell.
  const std::string poll = "        0.900 ch03 poll status=D9 trailer=00 limit=20 volume=5.25 money=239.4";
  struct Case {
    const char* What;
    std::vector<std::string> Lines;
    // Compared whole, spaces included, so the column widths and the rounding are fixed too:
    // money=239.4 must appear as 239.40. The fault counts and the message follow only when there
    // are some.
    std::string Cell; // channel 3's wide cell
  };
  // How the folded cases come to their counts: the blocks are A (no reply) and B (filling), each
  // written once. "5 of 2" stands for A B A B A, so the last state is no reply and A has happened
  // 1 + 3 = 4 times, while the figures of B stay. "4 of 2" stands for A B A B, so the channel is
  // filling and A has happened 1 + 2 = 3 times. After a file header the earlier blocks no longer
  // count as known, so "5 of 1" adds nothing and the single fault stays at 1.
  const Case cases[] = {
      {"nothing of the channel yet", {}, "ch  3 not polled    0.00 l     0.00  of -         at     -"},
      {"a poll that returned: its state and figures, the limit it reported",
       {poll},
       "ch  3 filling       5.25 l   239.40  of 20.00 l   at     -"},
      {"the price and the preset the host set",
       {"        0.100 ch03 call SetPrice(3, 0, 0, 0, 0, 45.6)", "        0.441 ch03 ret SetPrice",
        "        0.500 ch03 call PresetMoney(3, 0, 0, 0, 500)", "        0.600 ch03 ret PresetMoney", poll},
       "ch  3 filling       5.25 l   239.40  of 500.00    at 45.60"},
      {"a preset that raised is not in force; its message is the operator's",
       {"        0.500 ch03 call PresetVolume(3, 0, 0, 0, 20)", "        0.600 ch03 ret PresetVolume",
        "        0.700 ch03 call PresetVolume(3, 0, 0, 0, 30)", "        0.700 ch03 > 40 03 24 05 06 07 rc=5",
        "        0.700 ch03 raised PresetVolume ESerialIO: Невозможно установить дозу"},
       "ch  3 not polled    0.00 l     0.00  of 20.00 l   at     -  1 failed  PresetVolume: Невозможно установить "
       "дозу"},
      {"a poll without a reply",
       {poll, "        1.000 ch03 call GetStatus(3, 0, 0)", "        1.000 ch03 < wait=50 max=255: -- rc=2",
        "        1.050 ch03 raised GetStatus ESerialIO: Can't GetSost"},
       "ch  3 no reply      5.25 l   239.40  of 20.00 l   at     -  1 no reply  GetStatus: Can't GetSost"},
      {"a poll refused for its trailer",
       {"        1.000 ch03 call GetStatus(3, 0, 0)",
        "        1.000 ch03 < wait=50 max=255: 03 0E 00 00 10 00 00 04 56 00 00 05 C1",
        "        1.000 ch03 raised GetStatus ERangeError: Range check error"},
       "ch  3 error         0.00 l     0.00  of -         at     -  GetStatus: Range check error"},
      {"an exchange that raised, with the driver's own call on itself: only the host's call's message",
       {"        2.000 ch03 call Stop(3, 0, 0)", "        2.000 ch03 call:1 Reset(3, 0, 1, 0)",
        "        2.000 ch03 > 30 raised: line fault", "        2.000 ch03 error 5",
        "        2.000 ch03 raised:1 Reset ESerialIO: Невозможно выполнить сброс ТРК",
        "        2.100 ch03 raised Stop ESerialIO: Невозможно остановить ТРК"},
       "ch  3 not polled    0.00 l     0.00  of -         at     -  1 raised  Stop: Невозможно остановить ТРК"},
      {"a message's control bytes cannot act on the terminal",
       {"        2.100 ch03 raised Stop ESerialIO: line\x1b[2J\x9b fault"},
       "ch  3 not polled    0.00 l     0.00  of -         at     -  Stop: line\\x1B[2J\\x9B fault"},
      {"the figures the host read last",
       {poll, "        1.000 ch03 call GetFilling(3, 0)", "        1.000 ch03 ret GetFilling volume=6.5 money=296.4"},
       "ch  3 filling       6.50 l   296.40  of 20.00 l   at     -"},
      {"a short poll",
       {"        1.000 ch03 call GetShortStatus(3, 0, 0)",
        "        1.000 ch03 ret GetShortStatus status=D1 trailer=00 low=3"},
       "ch  3 stopped       0.00 l     0.00  of -         at     -"},
      {"another channel's lines, one outside 1..32 and a channel-less call leave it alone",
       {poll, "        1.000 ch04 poll status=C0 trailer=00 limit=0 volume=1 money=2",
        "        1.000 ch33 < wait=50 max=255: -- rc=2", "        1.000 call GetCapability(7)",
        "        1.000 ret GetCapability = 1 value=100"},
       "ch  3 filling       5.25 l   239.40  of 20.00 l   at     -"},
      {"a new driver starts fresh; the line's faults and the operator's message stay",
       {poll, "        1.000 ch03 call Start(3, 0, 0)", "        1.000 ch03 > 10 rc=5",
        "        1.000 ch03 raised Start ESerialIO: Невозможно запустить ТРК", "        2.000 release", kDriver},
       "ch  3 not polled    0.00 l     0.00  of -         at     -  1 failed  Start: Невозможно запустить ТРК"},
      {"a file begun in the middle of the driver's life: the state lines give the figures, preset and price",
       {kFileHeader, kDriver + "; continued",
        "        0.000 ch03 state price=45.6 volume=5.25 money=239.4 vlimit=20 started=1",
        "        0.000 ch04 state mlimit=500"},
       "ch  3 not polled    5.25 l   239.40  of 20.00 l   at 45.60"},
      {"repeats folded: the last of them is the older block again, each counted",
       {kNoReplyBlock[0], kNoReplyBlock[1], kNoReplyBlock[2], kFillingBlock[0], kFillingBlock[1], kFillingBlock[2],
        kFillingBlock[3], "        3.000 ch03 again 5 of 2 until 4.000 took 0.021"},
       "ch  3 no reply      5.25 l   239.40  of 20.00 l   at     -  4 no reply  GetStatus: Can't GetSost"},
      {"repeats folded: the last of them is the newer block",
       {kNoReplyBlock[0], kNoReplyBlock[1], kNoReplyBlock[2], kFillingBlock[0], kFillingBlock[1], kFillingBlock[2],
        kFillingBlock[3], "        3.000 ch03 again 4 of 2 until 4.000"},
       "ch  3 filling       5.25 l   239.40  of 20.00 l   at     -  3 no reply  GetStatus: Can't GetSost"},
      {"repeats of blocks the file does not hold (a file header between) are left out",
       {kNoReplyBlock[0], kNoReplyBlock[1], kNoReplyBlock[2], kFileHeader,
        "        3.000 ch03 again 5 of 1 until 4.000"},
       "ch  3 no reply      0.00 l     0.00  of -         at     -  1 no reply  GetStatus: Can't GetSost"},
      {"a continued driver header goes on with the same driver",
       {poll, kDriver + "; continued"},
       "ch  3 filling       5.25 l   239.40  of 20.00 l   at     -"},
  };
  for (const Case& c : cases) {
    const Station s = Read(c.Lines);
    // A channel never mentioned still has a cell, which is how the case without lines can be
    // compared.
    EXPECT_EQ(watch::WideCell(3, s.At(3)), c.Cell) << c.What;
  }
}

TEST(WatchStation, StatusLineInTheStationsLocalTime) {
  // 62 s after 11:30:00.500 is 11:31:02.500 UTC; the clock drops the half second and shows
  // 11:31:02, or 14:31:02 at +03:00.
  const std::string poll = "       62.000 ch03 poll status=C0 trailer=00 limit=0 volume=0 money=0";
  // One channel on 80x24 gets a wide cell without a header line above it, so the first line of the
  // frame is the cell itself and the rest is what the cases compare.
  const board::Layout wide = board::ChooseLayout(80, 24, 1);
  struct Case {
    const char* What;
    std::vector<std::string> Lines;
    bool Utc;
    // One line or two: the line of faults comes before the status line only if there are faults or
    // lost trace lines to tell of, and says "none" when lines were lost without any fault.
    std::vector<std::string> Under; // the lines under the channel's cell
  };
  // West of UTC, 03:00:00 plus 62 s is 03:01:02 UTC, and five hours less is 22:01:02 on the day
  // before. A line at 61 s after one at 62 s does not turn the clock back. With "7 of 1" the block
  // has happened 1 + 7 = 8 times, faults and messages alike, and the clock takes the 62 s after
  // "until", not the 3 s at which the again line begins. A release moves the clock as well, here
  // to 63 s.
  const Case cases[] = {
      {"the driver's time 0 and the line's time, at the file's offset",
       {kFileHeader, kDriver, poll},
       false,
       {"2026-12-19 14:31:02; 1 channel: 1 idle"}},
      {"in UTC on request", {kFileHeader, kDriver, poll}, true, {"2026-12-19 11:31:02 UTC; 1 channel: 1 idle"}},
      {"west of UTC, the day before",
       {"# vesk trace file 1; begun 2026-12-19T03:00:00.000Z (local -05:00); the first file; limit 64 MiB, 8 "
        "generations",
        "# vesk trace 2026-12-19T03:00:00.000Z; driver d 1 (l); modes 2; times in seconds since the start", poll},
       false,
       {"2026-12-18 22:01:02; 1 channel: 1 idle"}},
      {"no file header: UTC", {kDriver, poll}, false, {"2026-12-19 11:31:02 UTC; 1 channel: 1 idle"}},
      {"no driver header: no time", {poll}, false, {"no time yet; 1 channel: 1 idle"}},
      {"the latest time, though a block's lines may come earlier",
       {kFileHeader, kDriver, poll, "       61.000 ch03 poll status=C0 trailer=00 limit=0 volume=0 money=0"},
       false,
       {"2026-12-19 14:31:02; 1 channel: 1 idle"}},
      {"repeats folded: the last one's time, and each repeat's message counted",
       {kFileHeader, kDriver, kNoReplyBlock[0], kNoReplyBlock[1], kNoReplyBlock[2],
        "        3.000 ch03 again 7 of 1 until 62.000"},
       false,
       {"line faults: 8 no reply; 8 operator messages", "2026-12-19 14:31:02; 1 channel: 1 no reply"}},
      {"released, lost lines",
       {kFileHeader, kDriver, poll, "# 12 lines lost: cannot write", "       63.000 release"},
       false,
       {"line faults: none; 12 trace lines lost", "2026-12-19 14:31:03; driver released; 1 channel: 1 idle"}},
  };
  for (const Case& c : cases) {
    const Station s = Read(c.Lines);
    const std::vector<std::string> frame = watch::Frame(wide, s, 0, {c.Utc}, "");
    // Comparing all the lines after the cell also catches a line of faults that appears where none
    // is due.
    EXPECT_EQ(std::vector<std::string>(frame.begin() + 1, frame.end()), c.Under) << c.What;
  }
}

} // namespace
