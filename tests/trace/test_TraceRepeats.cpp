// Repeated host calls fold: a channel's call whose lines (without their times) repeat one of its
// recent blocks is counted, and the count is written as one again line before the block that
// ends it, after a minute of counting, and at the release.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/Replies.h"
#include "tests/trace/TracedRig.h"
#include "trace/TraceLines.h"

namespace {

using drvtest::Lines;
using tracetest::TracedRig;
namespace wire = sim::wire;

// The lines up to the release (the closing commands follow it).
Lines UpToTheRelease(const TracedRig& R) {
  Lines lines = R.Written();
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (trace::IsRelease(lines[i])) {
      lines.resize(i + 1);
      break;
    }
  return lines;
}

void Poll(TracedRig& R, uint8_t Ch, const std::vector<uint8_t>& Reply) {
  R.Port.Push(drvtest::Replies(Reply));
  DispenserStatus st{};
  R.D->GetStatus(Ch, 0, 0, &st);
}

// Two channels polled in turn, each idle: each folds on its own, across a call without a channel
// and a changed reply. A block that breaks a count is written whole; one that repeats a block of
// the cycle after it (here the idle poll after the changed one) starts a count of its own.
TEST(TraceRepeats, IdlePollsFoldAndAChangedReplyEndsTheirCount) {
  TracedRig r;
  r.ExchangeUs = 2500;
  const std::vector<uint8_t> idle = wire::StatusReply10(0x00, 0, 0, 0x02);
  const std::vector<uint8_t> authorised = wire::StatusReply10(0x41, 0, 0, 0x02);
  for (int i = 0; i < 40; ++i) {
    Poll(r, 3, i == 30 ? authorised : idle);
    Poll(r, 4, idle);
    if (i == 10) {
      int32_t value = 0;
      r.D->GetCapability(7, &value);
    }
    r.Wait(200);
  }
  r.D.reset();
  const Lines expected = {
      "        0.000 ch03 call GetStatus(3, 0, 0)",
      "        0.000+2.500 ch03 < wait=50 max=255: 00 00 00 00 00 00 00 00 00 02",
      "        0.002 ch03 poll status=C0 trailer=42 limit=0 volume=0 money=0",
      "        0.002 ch03 ret GetStatus",
      "        0.002 ch04 call GetStatus(4, 0, 0)",
      "        0.002+2.500 ch04 < wait=50 max=255: 00 00 00 00 00 00 00 00 00 02",
      "        0.005 ch04 poll status=C0 trailer=42 limit=0 volume=0 money=0",
      "        0.005 ch04 ret GetStatus",
      "        2.055 call GetCapability(7)",
      "        2.055 ret GetCapability = 1 value=100",
      "        0.205 ch03 again 29 of 1 until 5.945 took 2.500",
      "        6.150 ch03 call GetStatus(3, 0, 0)",
      "        6.150+2.500 ch03 < wait=50 max=255: 00 41 00 00 00 00 00 00 00 02",
      "        6.152 ch03 poll status=41 trailer=42 limit=0 volume=0 money=0",
      "        6.152 ch03 ret GetStatus",
      "        6.355 ch03 again 1 of 2 until 6.355 took 2.500",
      "        6.560 ch03 call GetStatus(3, 0, 0)",
      "        6.560+2.500 ch03 < wait=50 max=255: 00 00 00 00 00 00 00 00 00 02",
      "        6.562 ch03 poll status=C0 trailer=42 limit=0 volume=0 money=0",
      "        6.562 ch03 ret GetStatus",
      "        6.765 ch03 again 7 of 1 until 7.995 took 2.500",
      "        0.207 ch04 again 39 of 1 until 7.997 took 2.500",
      "        8.200 release",
  };
  EXPECT_EQ(UpToTheRelease(r), expected);
}

// Held at its preset, a filling's polls repeat while the driver counts them: 71 of them, the
// first written and 70 counted, then the poll that resets the dispenser.
TEST(TraceRepeats, TheHoldRulesPollsAtThePresetFoldUpToTheAutomaticReset) {
  TracedRig r;
  r.ExchangeUs = 1000;
  r.D->PresetVolume(3, 0, 0, 0, 20);
  r.D->Start(3, 0, 0);
  r.Wait(200);
  Poll(r, 3, wire::StatusReply13(0x0E, 2000, 23940, 2000, 0x02)); // at the preset, still flowing
  for (int i = 0; i < 75; ++i) {
    r.Wait(200);
    Poll(r, 3, wire::StatusReply10(0x08, 23940, 2000, 0x02));
  }
  r.D.reset();
  const Lines expected = {
      "        0.000 ch03 call PresetVolume(3, 0, 0, 0, 20)",
      "        0.000+1.000 ch03 > 40 03 24 05 06 07",
      "        0.101 ch03 pause 100 ms took 100.000 ms",
      "        0.101 ch03 ret PresetVolume",
      "        0.101 ch03 call Start(3, 0, 0)",
      "        0.101+1.000 ch03 > 10",
      "        0.102 ch03 ret Start",
      "        0.302 ch03 call GetStatus(3, 0, 0)",
      "        0.302+1.000 ch03 < wait=50 max=255: 00 0E 00 00 20 00 02 39 40 00 20 00 02",
      "        0.303 ch03 poll status=D9 trailer=42 limit=20 volume=20 money=0",
      "        0.303 ch03 ret GetStatus",
      // Reached: held, the hold count rising with every poll.
      "        0.503 ch03 call GetStatus(3, 0, 0)",
      "        0.503+1.000 ch03 < wait=50 max=255: 00 08 00 02 39 40 00 20 00 02",
      "        0.504 ch03 poll status=C0 trailer=42 limit=0 volume=20 money=0",
      "        0.504 ch03 ret GetStatus",
      "        0.704 ch03 again 70 of 1 until 14.573 took 1.000",
      "       14.774 ch03 call GetStatus(3, 0, 0)",
      "       14.774+1.000 ch03 < wait=50 max=255: 00 08 00 02 39 40 00 20 00 02",
      "       14.775 ch03 call:1 Reset(3, 0, 1, 0)",
      "       14.775+1.000 ch03 > 30",
      "       14.876 ch03 pause 100 ms took 100.000 ms",
      "       14.876 ch03 ret:1 Reset",
      "       14.876 ch03 poll status=C0 trailer=42 limit=0 volume=20 money=0",
      "       14.876 ch03 ret GetStatus",
      // Not started any more: stopped with fuel dispensed.
      "       15.076 ch03 call GetStatus(3, 0, 0)",
      "       15.076+1.000 ch03 < wait=50 max=255: 00 08 00 02 39 40 00 20 00 02",
      "       15.077 ch03 poll status=D1 trailer=42 limit=0 volume=20 money=0",
      "       15.077 ch03 ret GetStatus",
      "       15.277 ch03 again 2 of 1 until 15.478 took 1.000",
      "       15.479 release",
  };
  EXPECT_EQ(UpToTheRelease(r), expected);
}

// A host that asks for the status, the link and the filling in turn folds with a period of three.
// The count is written at the end of a cycle once it has run a minute, and counting starts
// again; a cycle cut short counts the blocks it had.
TEST(TraceRepeats, ACycleOfThreeCallsFoldsAndItsCountIsWrittenAfterAMinuteAtTheEndOfACycle) {
  TracedRig r;
  r.ExchangeUs = 3000;
  const std::vector<uint8_t> idle = wire::StatusReply10(0x00, 0, 0, 0x02);
  for (int cycle = 0; cycle < 50; ++cycle) {
    Poll(r, 3, idle);
    r.Wait(697);
    r.D->GetLinkState(3);
    r.Wait(700);
    double volume = 0, money = 0;
    r.D->GetFilling(3, 0, &volume, &money);
    r.Wait(700);
  }
  Poll(r, 3, idle);
  r.D.reset();
  const Lines expected = {
      "        0.000 ch03 call GetStatus(3, 0, 0)",
      "        0.000+3.000 ch03 < wait=50 max=255: 00 00 00 00 00 00 00 00 00 02",
      "        0.003 ch03 poll status=C0 trailer=42 limit=0 volume=0 money=0",
      "        0.003 ch03 ret GetStatus",
      "        0.700 ch03 call GetLinkState(3)",
      "        0.700 ch03 ret GetLinkState = 1",
      "        1.400 ch03 call GetFilling(3, 0)",
      "        1.400 ch03 ret GetFilling volume=0 money=0",
      // The cycle that reached the minute (from 2.100) ends at 62.300; the next count begins
      // with the status again.
      "        2.100 ch03 again 87 of 3 until 62.300 took 3.000",
      "       63.000 ch03 again 61 of 3 until 105.000 took 3.000",
      "      105.003 release",
  };
  EXPECT_EQ(UpToTheRelease(r), expected);
}

} // namespace
