// Start, Stop and Reset (with their forwarders StartEx and StopEx): the command bytes and the
// pauses, the figures and the started flag they change, what a failed exchange raises and leaves,
// and the arguments they refuse.
#include <gtest/gtest.h>

#include "tests/support/CommandChecks.h"

namespace drvtest {
namespace {

// Runs Start, Stop and Reset mostly from tables: each row names a call and the outcome wanted, and
// a shared checker executes it, ExpectWire for bytes and pauses, ExpectFailure for scripted
// failures and ExpectRefused for bad arguments. Field changes after successful calls are checked
// apart, in one sequence on channel 3 where each step builds on the one before.
class StartStopReset : public DriverTest {};

TEST_F(StartStopReset, WireAndPauses) {
  // A Reset with StopFirst is a whole Stop, its pause of 90 included, and then the reset with its
  // pause of 100. Any non-zero StopFirst counts, so 0x80 acts like 1. The sub-channel does not
  // appear in the command: 255 gives the same 0x10 as 0.
  const WireCase cases[] = {
      {.Name = "Start", .Run = [](TestDriver& d) { d.Start(3, 0, 0); }, .Expected = {Cmd(3, {0x10})}},
      {.Name = "Start on channel 1, sub-channel 255",
       .Ch = 1,
       .Run = [](TestDriver& d) { d.Start(1, 255, 0); },
       .Expected = {Cmd(1, {0x10})}},
      {.Name = "Start on channel 32",
       .Ch = 32,
       .Run = [](TestDriver& d) { d.Start(32, 0, 0); },
       .Expected = {Cmd(32, {0x10})}},
      {.Name = "Stop", .Run = [](TestDriver& d) { d.Stop(3, 0, 1); }, .Expected = {Cmd(3, {0x20}), Pause(90)}},
      {.Name = "Reset", .Run = [](TestDriver& d) { d.Reset(3, 0, 1, 0); }, .Expected = {Cmd(3, {0x30}), Pause(100)}},
      {.Name = "Reset with StopFirst",
       .Run = [](TestDriver& d) { d.Reset(3, 0, 1, 1); },
       .Expected = {Cmd(3, {0x20}), Pause(90), Cmd(3, {0x30}), Pause(100)}},
      {.Name = "Reset with StopFirst 0x80",
       .Run = [](TestDriver& d) { d.Reset(3, 0, 1, 0x80); },
       .Expected = {Cmd(3, {0x20}), Pause(90), Cmd(3, {0x30}), Pause(100)}},
      {.Name = "StartEx", .Run = [](TestDriver& d) { d.StartEx(3, 0, 7, 99); }, .Expected = {Cmd(3, {0x10})}},
      {.Name = "StopEx", .Run = [](TestDriver& d) { d.StopEx(3, 0, 99, 1); }, .Expected = {Cmd(3, {0x20}), Pause(90)}},
  };
  for (const WireCase& c : cases) ExpectWire(c);
}

TEST_F(StartStopReset, StateChanges) {
  auto figures = [&](int ch) {
    return std::to_string(D.Volume[ch].Get()) + " " + std::to_string(D.AvgVolume[ch].Get()) + " " +
           std::to_string(D.Money[ch].Get()) + (D.Started[ch].Get() ? " started" : " idle") + " hold " +
           std::to_string(D.HoldCount[ch].Get());
  };
  // The values are distinct and non-zero, so a cleared or swapped figure shows. The started flag
  // is left alone, so the expectations for Stop depend on the Start before it.
  auto dirty = [&](int ch) {
    D.Volume[ch].Set(1.5);
    D.AvgVolume[ch].Set(2.5);
    D.Money[ch].Set(3.5);
    D.HoldCount[ch].Set(5);
  };
  dirty(3);
  D.Start(3, 0, 0);
  EXPECT_EQ(figures(3), "0.000000 0.000000 0.000000 started hold 5");
  // Start has just zeroed the figures; without new values, a Stop that wrongly cleared them would
  // go unnoticed.
  dirty(3);
  D.Stop(3, 0, 1);
  EXPECT_EQ(figures(3), "1.500000 2.500000 3.500000 started hold 5") << "Stop changes nothing";
  // This runs on the values that Stop kept, so the zeros and the idle flag are Reset's own work,
  // while the hold count of 5 survives.
  D.Reset(3, 0, 1, 0);
  EXPECT_EQ(figures(3), "0.000000 0.000000 0.000000 idle hold 5") << "only the automatic reset clears the count";
}

// Start and Reset clear the figures only when their exchange succeeds, so after a failure these
// must still hold their earlier values.
void FiguresKept(TestDriver& d) {
  EXPECT_EQ(d.Volume[3].Get(), 1.5);
  EXPECT_EQ(d.AvgVolume[3].Get(), 2.5);
  EXPECT_EQ(d.Money[3].Get(), 3.5);
}

TEST_F(StartStopReset, FailedExchanges) {
  // Scripted answers are used up one per exchange, in order: {ok, bad} lets the stop pass and
  // fails the reset after it. A returned 1 and a raised exception give the caller the same message
  // and differ only in the trace, as Rc(1) or Raised().
  const auto [ok, bad, raises] = FailureAnswers();
  const FailCase cases[] = {
      {.Name = "Start",
       .Script = {bad},
       .Run =
           [](TestDriver& d) {
             // The flag is cleared first so that the check can tell whether a failed Start sets
             // it; the Stop row, by contrast, expects to find it set.
             d.Started[3].Set(false);
             d.Start(3, 0, 0);
           },
       .Message = msg::kCantStart.str(),
       .Wire = {Cmd(3, {0x10}, Rc(1))},
       .Check =
           [](TestDriver& d) {
             FiguresKept(d);
             EXPECT_FALSE(d.Started[3].Get());
           }},
      {.Name = "Start, the exchange raising",
       .Script = {raises},
       .Run = [](TestDriver& d) { d.Start(3, 0, 0); },
       .Message = msg::kCantStart.str(),
       .Wire = {Cmd(3, {0x10}, Raised())},
       .Check = FiguresKept},
      {.Name = "Stop",
       .Script = {bad},
       .Run = [](TestDriver& d) { d.Stop(3, 0, 1); },
       .Message = msg::kCantStop.str(),
       .Wire = {Cmd(3, {0x20}, Rc(1))},
       .Check = [](TestDriver& d) { EXPECT_TRUE(d.Started[3].Get()); }},
      {.Name = "Reset",
       .Script = {bad},
       .Run = [](TestDriver& d) { d.Reset(3, 0, 1, 0); },
       .Message = msg::kCantReset.str(),
       .Wire = {Cmd(3, {0x30}, Rc(1))},
       .Check =
           [](TestDriver& d) {
             FiguresKept(d);
             EXPECT_FALSE(d.Started[3].Get()) << "a reset clears the started flag on every path";
           }},
      {.Name = "Reset with StopFirst, the stop failing",
       .Script = {bad},
       .Run = [](TestDriver& d) { d.Reset(3, 0, 1, 1); },
       .Message = msg::kCantStop.str(),
       .Wire = {Cmd(3, {0x20}, Rc(1))},
       .Check =
           [](TestDriver& d) {
             FiguresKept(d);
             // The failed stop ends the call before the reset begins, so the flag stays set; in
             // the next row the stop succeeds and the failing reset clears it.
             EXPECT_TRUE(d.Started[3].Get());
           }},
      {.Name = "Reset with StopFirst, the reset failing",
       .Script = {ok, bad},
       .Run = [](TestDriver& d) { d.Reset(3, 0, 1, 1); },
       .Message = msg::kCantReset.str(),
       .Wire = {Cmd(3, {0x20}), Pause(90), Cmd(3, {0x30}, Rc(1))},
       .Check =
           [](TestDriver& d) {
             FiguresKept(d);
             EXPECT_FALSE(d.Started[3].Get());
           }},
  };
  for (const FailCase& c : cases) ExpectFailure(c);
}

TEST_F(StartStopReset, OutOfRangeArgumentsRaiseAndSendNothing) {
  // The full integer is checked: cut to a byte, 257 would pass as channel 1 and 259 as channel 3.
  // A plain Reset refused for sub-channel 256 still clears the started flag, hence ClearsStarted;
  // with StopFirst the stop refuses the same argument first, so the reset is not reached and the
  // flag stays.
  const RangeCase cases[] = {
      {.Name = "Start channel 0", .Run = [](TestDriver& d) { d.Start(0, 0, 0); }},
      {.Name = "Start channel 33", .Run = [](TestDriver& d) { d.Start(33, 0, 0); }},
      {.Name = "Start channel 257 (not cut to a byte)", .Run = [](TestDriver& d) { d.Start(257, 0, 0); }},
      {.Name = "Start channel -1", .Run = [](TestDriver& d) { d.Start(-1, 0, 0); }},
      {.Name = "Start sub-channel 256", .Run = [](TestDriver& d) { d.Start(3, 256, 0); }},
      {.Name = "Start sub-channel -1", .Run = [](TestDriver& d) { d.Start(3, -1, 0); }},
      {.Name = "Stop channel 0", .Run = [](TestDriver& d) { d.Stop(0, 0, 1); }},
      {.Name = "Stop channel 33", .Run = [](TestDriver& d) { d.Stop(33, 0, 1); }},
      {.Name = "Stop sub-channel 256", .Run = [](TestDriver& d) { d.Stop(3, 256, 1); }},
      {.Name = "Reset channel 0", .Run = [](TestDriver& d) { d.Reset(0, 0, 1, 0); }},
      {.Name = "Reset channel 33", .Run = [](TestDriver& d) { d.Reset(33, 0, 1, 0); }},
      {.Name = "Reset channel 259 (whose low byte is 3)", .Run = [](TestDriver& d) { d.Reset(259, 0, 1, 1); }},
      {.Name = "Reset sub-channel 256", .Run = [](TestDriver& d) { d.Reset(3, 256, 1, 0); }, .ClearsStarted = true},
      {.Name = "Reset sub-channel 256 with StopFirst fails in the stop",
       .Run = [](TestDriver& d) { d.Reset(3, 256, 1, 1); }},
      {.Name = "StartEx channel 0", .Run = [](TestDriver& d) { d.StartEx(0, 0, 0, 0); }},
      {.Name = "StopEx channel 33", .Run = [](TestDriver& d) { d.StopEx(33, 0, 0, 1); }},
  };
  for (const RangeCase& c : cases) ExpectRefused(c);
}

} // namespace
} // namespace drvtest
