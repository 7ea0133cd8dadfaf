// The dispenser commands: what each operation puts on the wire and when it pauses, what it
// raises and changes when an exchange fails, the range checks, the locks, the calls through the
// table, and the operating mode's INI entry.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/IniFile.h"
#include "sim/Replies.h"
#include "tests/support/DriverTest.h"

namespace {

using drvtest::Cmd;
using drvtest::DriverTest;
using drvtest::Fails;
using drvtest::Lines;
using drvtest::Pause;
using drvtest::Raised;
using drvtest::Rc;
using drvtest::Read;
using drvtest::ReadNothing;
using drvtest::Rig;
namespace wire = sim::wire;
namespace msg = drvtest::msg;

using Op = std::function<void(TestDriver&)>;

// Exchanges, pauses and the line setup, in order.
Lines WireAndLine(const fake::Dispatcher& Port) {
  // Keeps the line setup steps in the trace along with exchanges and pauses, in the order they
  // happened. A filter on exchanges and pauses alone would not notice a mode sent before the line
  // was set up.
  return Port.Trace({fake::kExchangeLine, "Sleep", "SetLineSetupHandler", "ConfigureLine"});
}

// Both strings must match the fake dispatcher's trace text exactly, since the traces are compared
// as whole lines.
const std::string kLineHandler3 = "SetLineSetupHandler(3)";
const wire::ReplyBytes kCounter = wire::CounterReply(12345678); // 123456.78
const std::string kLineSetup3 = "ConfigureLine(3,67,0x01001E00)";

// One operation on a fresh driver, with the full trace it must leave. Setup runs before the pause
// probe is installed and its own calls would also land in the trace, so the cases use it only to
// set fields or script answers.
struct WireCase {
  const char* Name;
  int Ch;   // the channel whose lock every pause must be taken under
  Op Setup; // may be empty
  Op Run;
  Lines Expected;
};

// The mode commands seen here are 0x70 for mode 0, 0x60 for mode 1 and 0x80 for mode 2, each sent
// after a reset and its 100 ms pause. Any other byte value, such as 5 or 255, ends after the
// reset. A stored mode outside a byte, such as 300 or -1, makes RestoreMode send nothing, not even
// the reset.
TEST(CommandWire, BytesAndPausesOfEachOperation) {
  const Op none;
  // In a preset each byte after the command carries one decimal digit in its high nibble and its
  // position in the low nibble, most significant digit first. Volume has five digits: 12.34 is
  // 01234, giving 03 14 25 36 47, and 12.345 is rounded to 01235, so the last byte becomes 57.
  // Money has six digits: 45.60 is 004560, giving 02 03 44 55 66 07.
  const WireCase cases[] = {
      {"Start", 3, none, [](TestDriver& d) { d.Start(3, 0, 0); }, {Cmd(3, {0x10})}},
      {"Start on channel 1, sub-channel 255", 1, none, [](TestDriver& d) { d.Start(1, 255, 0); }, {Cmd(1, {0x10})}},
      {"Start on channel 32", 32, none, [](TestDriver& d) { d.Start(32, 0, 0); }, {Cmd(32, {0x10})}},
      {"Stop", 3, none, [](TestDriver& d) { d.Stop(3, 0, 1); }, {Cmd(3, {0x20}), Pause(90)}},
      {"Reset", 3, none, [](TestDriver& d) { d.Reset(3, 0, 1, 0); }, {Cmd(3, {0x30}), Pause(100)}},
      {"Reset with StopFirst",
       3,
       none,
       [](TestDriver& d) { d.Reset(3, 0, 1, 1); },
       {Cmd(3, {0x20}), Pause(90), Cmd(3, {0x30}), Pause(100)}},
      {"Reset with StopFirst 0x80",
       3,
       none,
       [](TestDriver& d) { d.Reset(3, 0, 1, 0x80); },
       {Cmd(3, {0x20}), Pause(90), Cmd(3, {0x30}), Pause(100)}},
      {"SendMode 0", 3, none, [](TestDriver& d) { d.SendMode(3, 0); }, {Cmd(3, {0x30}), Pause(100), Cmd(3, {0x70})}},
      {"SendMode 1", 3, none, [](TestDriver& d) { d.SendMode(3, 1); }, {Cmd(3, {0x30}), Pause(100), Cmd(3, {0x60})}},
      {"SendMode 2", 3, none, [](TestDriver& d) { d.SendMode(3, 2); }, {Cmd(3, {0x30}), Pause(100), Cmd(3, {0x80})}},
      {"SendMode 5 sends only the reset",
       3,
       none,
       [](TestDriver& d) { d.SendMode(3, 5); },
       {Cmd(3, {0x30}), Pause(100)}},
      {"SendMode 255 sends only the reset",
       3,
       none,
       [](TestDriver& d) { d.SendMode(3, 255); },
       {Cmd(3, {0x30}), Pause(100)}},
      {"SetSetting mode 1",
       7,
       none,
       [](TestDriver& d) { d.SetSetting(7, 0, 111, 1); },
       {Cmd(7, {0x30}), Pause(100), Cmd(7, {0x60})}},
      {"SetSetting ignores its sub-channel",
       7,
       none,
       [](TestDriver& d) { d.SetSetting(7, 999, 111, 0); },
       {Cmd(7, {0x30}), Pause(100), Cmd(7, {0x70})}},
      {"SetSetting mode 5 sends only the reset",
       7,
       none,
       [](TestDriver& d) { d.SetSetting(7, 0, 111, 5); },
       {Cmd(7, {0x30}), Pause(100)}},
      {"SetSetting with another code sends nothing", 7, none, [](TestDriver& d) { d.SetSetting(7, 0, 110, 1); }, {}},
      {"RestoreMode of the default mode 2",
       3,
       none,
       [](TestDriver& d) { d.RestoreMode(3, 0); },
       {Cmd(3, {0x30}), Pause(100), Cmd(3, {0x80})}},
      {"RestoreMode of mode 1",
       3,
       [](TestDriver& d) { d.Mode[3].Set(1); },
       [](TestDriver& d) { d.RestoreMode(3, 9); },
       {Cmd(3, {0x30}), Pause(100), Cmd(3, {0x60})}},
      {"RestoreMode of mode 7",
       3,
       [](TestDriver& d) { d.Mode[3].Set(7); },
       [](TestDriver& d) { d.RestoreMode(3, 0); },
       {Cmd(3, {0x30}), Pause(100)}},
      {"RestoreMode of mode 300 sends nothing",
       3,
       [](TestDriver& d) { d.Mode[3].Set(300); },
       [](TestDriver& d) { d.RestoreMode(3, 0); },
       {}},
      {"RestoreMode of mode -1 sends nothing",
       3,
       [](TestDriver& d) { d.Mode[3].Set(-1); },
       [](TestDriver& d) { d.RestoreMode(3, 0); },
       {}},
      {"ClearMode",
       3,
       [](TestDriver& d) { d.Mode[3].Set(1); },
       [](TestDriver& d) { d.ClearMode(3, 0); },
       {Cmd(3, {0x30}), Pause(100), Cmd(3, {0x70})}},
      {"PresetVolume 12.34",
       3,
       none,
       [](TestDriver& d) { d.PresetVolume(3, 0, 0, 0, 12.34); },
       {Cmd(3, {0x40, 0x03, 0x14, 0x25, 0x36, 0x47}), Pause(100)}},
      {"PresetVolume 999.99, the largest",
       3,
       none,
       [](TestDriver& d) { d.PresetVolume(3, 0, 0, 0, 999.99); },
       {Cmd(3, {0x40, 0x93, 0x94, 0x95, 0x96, 0x97}), Pause(100)}},
      {"PresetVolume 12.345",
       3,
       none,
       [](TestDriver& d) { d.PresetVolume(3, 0, 0, 0, 12.345); },
       {Cmd(3, {0x40, 0x03, 0x14, 0x25, 0x36, 0x57}), Pause(100)}},
      {"PresetMoney 45.60",
       3,
       none,
       [](TestDriver& d) { d.PresetMoney(3, 0, 0, 0, 45.60); },
       {Cmd(3, {0x50, 0x02, 0x03, 0x44, 0x55, 0x66, 0x07}), Pause(100)}},
      {"PresetMoney 9999.99, the largest",
       3,
       none,
       [](TestDriver& d) { d.PresetMoney(3, 0, 0, 0, 9999.99); },
       {Cmd(3, {0x50, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97}), Pause(100)}},
      {"SetPrice 45.60",
       3,
       none,
       [](TestDriver& d) { d.SetPrice(3, 0, 0, 0, 0, 45.60); },
       {Cmd(3, {0x30}), Pause(100), Cmd(3, {0xD0, 0x05, 0x64, 0x53, 0x42}), Pause(50), Cmd(3, {0x20}), Pause(90),
        Pause(100)}},
      {"SetPrice 99.99, the largest",
       3,
       none,
       [](TestDriver& d) { d.SetPrice(3, 0, 0, 0, 0, 99.99); },
       {Cmd(3, {0x30}), Pause(100), Cmd(3, {0xD0, 0x95, 0x94, 0x93, 0x92}), Pause(50), Cmd(3, {0x20}), Pause(90),
        Pause(100)}},
      {"ReadTotalizer",
       3,
       [](TestDriver& d) {
         // The answers are used up in order: the opening reset, the 0xA0 request, then the read
         // that returns the counter. The closing reset comes after the script has run out and
         // succeeds. The cast is needed because Setup receives only the driver, and Script belongs
         // to the fake.
         static_cast<fake::Dispatcher*>(d.Port)->Script({fake::Answer{}, fake::Answer{}, drvtest::Replies(kCounter)});
       },
       [](TestDriver& d) {
         // The outputs are local because this table checks only the wire; the decoded values are
         // checked in ReadTotalizerDecodesOnlyAnEightByteReply.
         double total = 0, second = 0;
         d.ReadTotalizer(3, 0, 0, &total, &second, 0, 0);
       },
       {Cmd(3, {0x30}), Pause(100), Cmd(3, {0xA0}), Pause(50), Read(3, kCounter), Cmd(3, {0x30}), Pause(100)}},
      {"AttachChannel resends the stored mode 2",
       3,
       none,
       [](TestDriver& d) { d.AttachChannel(3); },
       {kLineHandler3, kLineSetup3, Cmd(3, {0x30}), Pause(100), Cmd(3, {0x80})}},
      {"AttachChannel resends mode 0",
       3,
       [](TestDriver& d) { d.Mode[3].Set(0); },
       [](TestDriver& d) { d.AttachChannel(3); },
       {kLineHandler3, kLineSetup3, Cmd(3, {0x30}), Pause(100), Cmd(3, {0x70})}},
      {"AttachChannel with mode 5 sends only the reset",
       3,
       [](TestDriver& d) { d.Mode[3].Set(5); },
       [](TestDriver& d) { d.AttachChannel(3); },
       {kLineHandler3, kLineSetup3, Cmd(3, {0x30}), Pause(100)}},
      {"AttachChannel of a started channel sends nothing",
       3,
       [](TestDriver& d) { d.Started[3].Set(true); },
       [](TestDriver& d) { d.AttachChannel(3); },
       {kLineHandler3, kLineSetup3}},
      {"StartEx", 3, none, [](TestDriver& d) { d.StartEx(3, 0, 7, 99); }, {Cmd(3, {0x10})}},
      {"StopEx", 3, none, [](TestDriver& d) { d.StopEx(3, 0, 99, 1); }, {Cmd(3, {0x20}), Pause(90)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new rig for each case, so a mode, flag or script left by one operation cannot change the
    // trace of the next.
    Rig r;
    if (c.Setup) c.Setup(r.D);
    std::vector<std::string> pausesOutsideTheLock;
    // This runs inside every pause, while the command is still in progress. If another caller
    // could take the channel's lock at that moment, its exchange could land between, say, a reset
    // and the mode command that depends on it. The check of held locks after the call cannot show
    // this; it finds only locks that were not given back.
    r.Port.DuringPause = [&](uint32_t Ms) {
      if (drvtest::LockFreeElsewhere(r.D, c.Ch)) pausesOutsideTheLock.push_back(Pause(static_cast<int>(Ms)));
    };
    EXPECT_NO_THROW(c.Run(r.D));
    // Compared before the rig goes out of scope, because releasing the driver sends commands of
    // its own that would be added to the trace.
    EXPECT_EQ(WireAndLine(r.Port), c.Expected);
    EXPECT_EQ(pausesOutsideTheLock, Lines{}) << "pauses taken without the channel's lock";
    EXPECT_EQ(drvtest::HeldLocks(r.D), "");
    // The callback refers to pausesOutsideTheLock, which is destroyed before the rig because it
    // was declared later. Releasing the driver pauses again, so a callback left in place would
    // write to a dead vector.
    r.Port.DuringPause = nullptr;
  }
}

TEST(CommandWire, ReleasingTheDriverSendsModeZeroToChannelsOneAndThree) {
  drvtest::Stage stage;
  // Held by pointer so that the test can release the driver while the stage, with its trace and
  // mode file, is still there to be read.
  auto d = std::make_unique<TestDriver>(nullptr, &stage.Port);
  // The flag on channel 2 and the stored mode 1 on channel 1 make the state differ from a new
  // driver's. Channel 2 must still receive nothing, and channel 1 must get 0x70, the command for
  // mode 0, rather than the 0x60 of its stored mode.
  d->Started[2].Set(true);
  d->Mode[1].Set(1);
  d.reset();
  EXPECT_EQ(stage.Wire(),
            (Lines{Cmd(1, {0x30}), Pause(100), Cmd(1, {0x70}), Cmd(3, {0x30}), Pause(100), Cmd(3, {0x70})}));
  EXPECT_EQ(stage.Box.Read(), "") << "the release writes no mode file";
}

TEST(CommandWire, ReleaseCompletesWhenEveryExchangeFails) {
  for (const bool raise : {false, true}) {
    SCOPED_TRACE(raise ? "exchanges raise" : "exchanges return 1");
    drvtest::Stage stage;
    fake::Dispatcher& port = stage.Port;
    port.ErrorCode = 5;
    // Covers both ways an exchange can fail: a non-zero result and an exception. The release has
    // to treat them alike.
    port.Responder = [raise](uint8_t, uint8_t, uint8_t) {
      fake::Answer a;
      a.Result = 1;
      a.Throw = raise;
      return a;
    };
    auto d = std::make_unique<TestDriver>(nullptr, &port);
    // An exception leaving a destructor would normally end the process, so the release has to
    // absorb the failure itself.
    EXPECT_NO_THROW(d.reset());
    // The first failing reset ends the whole release: channel 1 gets no pause and no mode command,
    // and channel 3 is not tried.
    EXPECT_EQ(port.Trace({fake::kExchangeLine, "Sleep"}), (Lines{Cmd(1, {0x30}, raise ? Raised() : Rc(1))}))
        << "nothing reaches channel 3";
  }
}

class Commands : public DriverTest {};

TEST_F(Commands, StateChangesOfSuccessfulCommands) {
  // Puts the three figures, the started flag and the hold count into one string, so that a single
  // comparison also catches a field that changed when it should not have.
  auto figures = [&](int ch) {
    return std::to_string(D.Volume[ch].Get()) + " " + std::to_string(D.AvgVolume[ch].Get()) + " " +
           std::to_string(D.Money[ch].Get()) + (D.Started[ch].Get() ? " started" : " idle") + " hold " +
           std::to_string(D.HoldCount[ch].Get());
  };
  // Gives every figure a different non-zero value, so zeroing, keeping and mixing up fields all
  // look different. The started flag is left alone, which lets it carry over from one step to the
  // next.
  auto dirty = [&](int ch) {
    D.Volume[ch].Set(1.5);
    D.AvgVolume[ch].Set(2.5);
    D.Money[ch].Set(3.5);
    D.HoldCount[ch].Set(5);
  };
  dirty(3);
  D.Start(3, 0, 0);
  EXPECT_EQ(figures(3), "0.000000 0.000000 0.000000 started hold 5");
  // Needed again because Start has just zeroed the figures; without it, a Stop that cleared them
  // would go unnoticed.
  dirty(3);
  D.Stop(3, 0, 1);
  EXPECT_EQ(figures(3), "1.500000 2.500000 3.500000 started hold 5") << "Stop changes nothing";
  D.Reset(3, 0, 1, 0);
  EXPECT_EQ(figures(3), "0.000000 0.000000 0.000000 idle hold 5") << "only the automatic reset clears the count";

  // The two limits exclude each other: a successful preset stores its own value and sets the other
  // limit to 0. Going from volume to money and back to volume shows this in both directions.
  D.PresetVolume(3, 0, 0, 0, 999.99);
  EXPECT_EQ(D.VolumeLimit[3].Get(), 999.99);
  EXPECT_EQ(D.MoneyLimit[3].Get(), 0.0);
  D.PresetMoney(3, 0, 0, 0, 45.60);
  EXPECT_EQ(D.MoneyLimit[3].Get(), 45.60);
  EXPECT_EQ(D.VolumeLimit[3].Get(), 0.0);
  D.PresetVolume(3, 0, 0, 0, 12.34);
  EXPECT_EQ(D.VolumeLimit[3].Get(), 12.34);
  EXPECT_EQ(D.MoneyLimit[3].Get(), 0.0);

  D.SetPrice(3, 0, 0, 0, 0, 45.60);
  EXPECT_EQ(D.Price[3].Get(), 45.60);
  // ClearMode sends mode 0 to the channel but leaves the stored mode at its default of 2, so a
  // later RestoreMode would send mode 2 again.
  D.ClearMode(3, 0);
  EXPECT_EQ(D.Mode[3].Get(), 2) << "ClearMode keeps the stored mode";
  EXPECT_EQ(Box.Read(), "") << "ClearMode writes no mode file";
}

// The volume preset stores its limits before its pause, the money preset after it.
TEST_F(Commands, PresetLimitsAroundThePause) {
  std::vector<std::string> seen;
  // Takes a snapshot of both limits in the middle of each preset. Each preset pauses once, so
  // exactly two entries are expected.
  Port.DuringPause = [&](uint32_t) {
    seen.push_back(std::to_string(D.VolumeLimit[3].Get()) + "/" + std::to_string(D.MoneyLimit[3].Get()));
  };
  // Starting values that neither preset would write, so a limit still untouched at the first pause
  // would show up as 1.000000/2.000000.
  D.VolumeLimit[3].Set(1.0);
  D.MoneyLimit[3].Set(2.0);
  D.PresetVolume(3, 0, 0, 0, 12.34);
  D.PresetMoney(3, 0, 0, 0, 45.60);
  // The callback refers to the local vector, while the fixture's driver outlives the test body and
  // may still pause when it is released.
  Port.DuringPause = nullptr;
  // The first entry already shows the new volume limit. The second, taken during the money
  // preset's pause, still shows the old pair, so code that reads the limits in that pause sees the
  // previous preset.
  EXPECT_EQ(seen, (Lines{"12.340000/0.000000", "12.340000/0.000000"}));
  EXPECT_EQ(D.MoneyLimit[3].Get(), 45.60);
  EXPECT_EQ(D.VolumeLimit[3].Get(), 0.0);
}

// Only an 8-byte reply is a counter; any other length is a failed read, not a counter of 0.
TEST_F(Commands, ReadTotalizerDecodesOnlyAnEightByteReply) {
  // A reply and the total it must give. The total is read from the last four bytes, two decimal
  // digits to a byte, in hundredths: 12 34 56 78 gives 123456.78. Nibbles above 9 are not refused:
  // 1A counts as 1 * 10 + 10 = 20, which is 0.20.
  struct Case {
    const char* Name;
    std::vector<uint8_t> Reply;
    double Total; // -1: the read fails
  };
  const Case cases[] = {
      {"8 bytes", {0xFF, 0xFF, 0xFF, 0x00, 0x12, 0x34, 0x56, 0x78}, 123456.78},
      {"8 bytes, nibbles above 9 count as they are", {0, 0, 0, 0x00, 0x00, 0x00, 0x00, 0x1A}, 0.2},
      {"11 bytes", {0, 0, 0, 0x00, 0x12, 0x34, 0x56, 0x78, 0, 0, 0}, -1},
      {"7 bytes", {0, 0, 0, 0x00, 0x12, 0x34, 0x56}, -1},
      {"255 bytes", std::vector<uint8_t>(255, 0x11), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Port.ClearTrace();
    // The first two answers serve the opening reset and the request, so the reply under test
    // reaches the read. The closing reset gets the default success.
    Port.Script({fake::Answer{}, fake::Answer{}, drvtest::Replies(c.Reply)});
    // Both start at -1, a value the call does not produce here, so an output set to 0 can be told
    // from one left untouched.
    double total = -1, second = -1;
    if (c.Total < 0) {
      // The inner catch checks the message and rethrows, because EXPECT_THROW looks only at the
      // type of the exception.
      EXPECT_THROW(
          try { D.ReadTotalizer(3, 0, 0, &total, &second, 0, 0); } catch (const ESerialIO& e) {
            EXPECT_EQ(e.Message, msg::kCantReadCounter.str());
            throw;
          },
          ESerialIO);
    } else {
      D.ReadTotalizer(3, 0, 0, &total, &second, 0, 0);
    }
    // A failed read still writes its outputs: they are set to 0 before the error is raised, so a
    // caller cannot go on using the total of an earlier read.
    EXPECT_EQ(total, c.Total < 0 ? 0.0 : c.Total);
    EXPECT_EQ(second, 0.0);
    EXPECT_EQ(Port.Sent().back(), (std::vector<uint8_t>{0x30})) << "the closing reset is sent";
  }
}

TEST_F(Commands, TheDispatcherCallsTheLineSetupWithoutChecks) {
  D.AttachChannel(5);
  Port.ClearTrace();
  // The test stops here if no handler was registered, since the next lines call through the
  // pointer.
  ASSERT_NE(Port.LastLineSetupHandler.Code, nullptr);
  // The pointer is converted to TVM30 before it becomes void*. The address of a base part can
  // differ from that of the whole object, and the void* alone could not be adjusted later.
  EXPECT_EQ(Port.LastLineSetupHandler.Data, static_cast<void*>(static_cast<TVM30*>(&D)));
  Port.LastLineSetupHandler.Code(Port.LastLineSetupHandler.Data, 5);
  // Channel 40 would be refused by a public operation, but this path hands it straight on to
  // ConfigureLine. Code reached from the handler therefore cannot count on the channel being from
  // 1 to 32.
  Port.LastLineSetupHandler.Code(Port.LastLineSetupHandler.Data, 40);
  EXPECT_EQ(Port.Trace(), (Lines{"ConfigureLine(5,67,0x01001E00)", "ConfigureLine(40,67,0x01001E00)"}));
  D.SetupLine(7);
  EXPECT_EQ(Port.Trace().back(), "ConfigureLine(7,67,0x01001E00)");
}

// ---------------------------------------------------------------------------------------------
// Failed exchanges.

struct FailCase {
  const char* Name;
  std::vector<fake::Answer> Script; // answers in order; later exchanges succeed
  Op Run;
  std::string Message; // the ESerialIO expected; empty: nothing raised
  // The trace up to the point of failure and whatever still follows it. A step missing here, such
  // as the pause after a failed command, must really not happen.
  Lines Wire;
  std::function<void(TestDriver&)> Check; // the state afterwards (may be empty)
};

// Channel 3 starts dirty: figures non-zero, started, limits, price and totals set.
void Dirty(TestDriver& d) {
  // The values all differ from each other and from what the operations write, so a Check can tell
  // a kept field from one that was cleared or overwritten. Mode 1 is used because its command,
  // 0x60, differs from the 0x80 of the default mode.
  d.Volume[3].Set(1.5);
  d.AvgVolume[3].Set(2.5);
  d.Money[3].Set(3.5);
  d.Started[3].Set(true);
  d.VolumeLimit[3].Set(7.0);
  d.MoneyLimit[3].Set(8.0);
  d.Price[3].Set(9.5);
  d.Mode[3].Set(1);
}

// A command that fails must leave the last figures on display as they were, even where, as with
// Reset, the started flag has already been cleared.
void FiguresKept(TestDriver& d) {
  EXPECT_EQ(d.Volume[3].Get(), 1.5);
  EXPECT_EQ(d.AvgVolume[3].Get(), 2.5);
  EXPECT_EQ(d.Money[3].Get(), 3.5);
}

// A preset that fails must change neither limit; the old pair stays in force.
void LimitsKept(TestDriver& d) {
  EXPECT_EQ(d.VolumeLimit[3].Get(), 7.0);
  EXPECT_EQ(d.MoneyLimit[3].Get(), 8.0);
}

// At file scope because the call is made in Run and the result is examined in Check, two separate
// functions that share only the driver.
double gTotal, gSecond;
void ReadTotals(TestDriver& d) {
  // Set to -1 before every call, so Check can tell three outcomes apart: untouched (-1), zeroed
  // (0) and a real total.
  gTotal = -1;
  gSecond = -1;
  d.ReadTotalizer(3, 0, 0, &gTotal, &gSecond, 0, 0);
}

// Fails every operation at each of its exchanges in turn. The table fixes three things for each
// failure: which message the host gets, which commands are still sent afterwards, and which fields
// have already changed. RestoreMode and ClearMode are the exceptions that raise nothing, though
// they too stop at the failed exchange.
TEST(CommandFailures, EachExchangeOfEachOperation) {
  const fake::Answer ok;
  const fake::Answer bad = Fails(1);
  fake::Answer raises;
  raises.Throw = true;
  // SetPrice can fail with the price already stored: once the first reset has succeeded, Price
  // holds 45.60 even if the price command or the stop then fails. ReadTotalizer sends its closing
  // reset after a failed request or read, and if that reset fails too, its message replaces the
  // earlier one.
  const FailCase cases[] = {
      {"Start",
       {bad},
       [](TestDriver& d) {
         // The channel starts out marked as started, so the flag is cleared first; only then does
         // the check show that a failed Start does not set it.
         d.Started[3].Set(false);
         d.Start(3, 0, 0);
       },
       msg::kCantStart.str(),
       {Cmd(3, {0x10}, Rc(1))},
       [](TestDriver& d) {
         FiguresKept(d);
         EXPECT_FALSE(d.Started[3].Get());
       }},
      {"Start, the exchange raising",
       {raises},
       [](TestDriver& d) { d.Start(3, 0, 0); },
       msg::kCantStart.str(),
       {Cmd(3, {0x10}, Raised())},
       FiguresKept},
      {"Stop",
       {bad},
       [](TestDriver& d) { d.Stop(3, 0, 1); },
       msg::kCantStop.str(),
       {Cmd(3, {0x20}, Rc(1))},
       [](TestDriver& d) { EXPECT_TRUE(d.Started[3].Get()); }},
      {"Reset",
       {bad},
       [](TestDriver& d) { d.Reset(3, 0, 1, 0); },
       msg::kCantReset.str(),
       {Cmd(3, {0x30}, Rc(1))},
       [](TestDriver& d) {
         FiguresKept(d);
         EXPECT_FALSE(d.Started[3].Get()) << "a reset clears the started flag on every path";
       }},
      {"Reset with StopFirst, the stop failing",
       {bad},
       [](TestDriver& d) { d.Reset(3, 0, 1, 1); },
       msg::kCantStop.str(),
       {Cmd(3, {0x20}, Rc(1))},
       [](TestDriver& d) {
         // The stop comes before anything Reset changes, so when it fails the channel still counts
         // as started and no reset is sent.
         FiguresKept(d);
         EXPECT_TRUE(d.Started[3].Get());
       }},
      {"Reset with StopFirst, the reset failing",
       {ok, bad},
       [](TestDriver& d) { d.Reset(3, 0, 1, 1); },
       msg::kCantReset.str(),
       {Cmd(3, {0x20}), Pause(90), Cmd(3, {0x30}, Rc(1))},
       [](TestDriver& d) {
         // Here the stop went through, so the reset itself was attempted, and that clears the flag
         // even though the exchange failed.
         FiguresKept(d);
         EXPECT_FALSE(d.Started[3].Get());
       }},
      {"SendMode, the reset failing",
       {bad},
       [](TestDriver& d) { d.SendMode(3, 1); },
       msg::kCantReset.str(),
       {Cmd(3, {0x30}, Rc(1))},
       nullptr},
      {"SendMode, the mode failing",
       {ok, bad},
       [](TestDriver& d) { d.SendMode(3, 0); },
       msg::kCantSetMode.str(),
       {Cmd(3, {0x30}), Pause(100), Cmd(3, {0x70}, Rc(1))},
       nullptr},
      {"RestoreMode swallows a failing reset",
       {bad},
       [](TestDriver& d) { d.RestoreMode(3, 0); },
       "",
       {Cmd(3, {0x30}, Rc(1))},
       [](TestDriver& d) { EXPECT_EQ(d.Mode[3].Get(), 1); }},
      {"RestoreMode swallows a failing mode",
       {ok, raises},
       [](TestDriver& d) { d.RestoreMode(3, 0); },
       "",
       {Cmd(3, {0x30}), Pause(100), Cmd(3, {0x60}, Raised())},
       nullptr},
      {"ClearMode swallows a failing mode",
       {ok, bad},
       [](TestDriver& d) { d.ClearMode(3, 0); },
       "",
       {Cmd(3, {0x30}), Pause(100), Cmd(3, {0x70}, Rc(1))},
       [](TestDriver& d) { EXPECT_EQ(d.Mode[3].Get(), 1); }},
      {"PresetVolume",
       {bad},
       [](TestDriver& d) { d.PresetVolume(3, 0, 0, 0, 12.34); },
       msg::kCantPreset.str(),
       {Cmd(3, {0x40, 0x03, 0x14, 0x25, 0x36, 0x47}, Rc(1))},
       LimitsKept},
      {"PresetMoney has the same message",
       {bad},
       [](TestDriver& d) { d.PresetMoney(3, 0, 0, 0, 45.60); },
       msg::kCantPreset.str(),
       {Cmd(3, {0x50, 0x02, 0x03, 0x44, 0x55, 0x66, 0x07}, Rc(1))},
       LimitsKept},
      {"SetPrice, the first reset failing",
       {bad},
       [](TestDriver& d) { d.SetPrice(3, 0, 0, 0, 0, 45.60); },
       msg::kCantReset.str(),
       {Cmd(3, {0x30}, Rc(1))},
       [](TestDriver& d) { EXPECT_EQ(d.Price[3].Get(), 9.5); }},
      {"SetPrice, the price failing",
       {ok, bad},
       [](TestDriver& d) { d.SetPrice(3, 0, 0, 0, 0, 45.60); },
       msg::kCantGetSost.str(),
       {Cmd(3, {0x30}), Pause(100), Cmd(3, {0xD0, 0x05, 0x64, 0x53, 0x42}, Rc(1))},
       [](TestDriver& d) { EXPECT_EQ(d.Price[3].Get(), 45.60) << "the price is stored before it is sent"; }},
      {"SetPrice, the stop failing",
       {ok, ok, bad},
       [](TestDriver& d) { d.SetPrice(3, 0, 0, 0, 0, 45.60); },
       msg::kCantStop.str(),
       {Cmd(3, {0x30}), Pause(100), Cmd(3, {0xD0, 0x05, 0x64, 0x53, 0x42}), Pause(50), Cmd(3, {0x20}, Rc(1))},
       [](TestDriver& d) { EXPECT_EQ(d.Price[3].Get(), 45.60); }},
      {"ReadTotalizer, the first reset failing",
       {bad},
       ReadTotals,
       msg::kCantReset.str(),
       {Cmd(3, {0x30}, Rc(1))},
       [](TestDriver&) {
         // The opening reset comes before the outputs are zeroed, so when it fails the caller's
         // variables keep their values. In the cases below the failure comes later and they read
         // 0.
         EXPECT_EQ(gTotal, -1.0) << "the outputs are not touched";
         EXPECT_EQ(gSecond, -1.0);
       }},
      {"ReadTotalizer, the request failing",
       {ok, bad},
       ReadTotals,
       msg::kCantReadCounter.str(),
       {Cmd(3, {0x30}), Pause(100), Cmd(3, {0xA0}, Rc(1)), Cmd(3, {0x30}), Pause(100)},
       [](TestDriver&) {
         EXPECT_EQ(gTotal, 0.0);
         EXPECT_EQ(gSecond, 0.0);
       }},
      {"ReadTotalizer, the read failing",
       {ok, ok, raises},
       ReadTotals,
       msg::kCantReadCounter.str(),
       {Cmd(3, {0x30}), Pause(100), Cmd(3, {0xA0}), Pause(50), ReadNothing(3, Raised()), Cmd(3, {0x30}), Pause(100)},
       [](TestDriver&) { EXPECT_EQ(gTotal, 0.0); }},
      {"ReadTotalizer, the closing reset failing",
       {ok, ok, drvtest::Replies(kCounter), bad},
       ReadTotals,
       msg::kCantReset.str(),
       {Cmd(3, {0x30}), Pause(100), Cmd(3, {0xA0}), Pause(50), Read(3, kCounter), Cmd(3, {0x30}, Rc(1))},
       nullptr},
      {"ReadTotalizer, the request and the closing reset failing: the reset's error wins",
       {ok, bad, bad},
       ReadTotals,
       msg::kCantReset.str(),
       {Cmd(3, {0x30}), Pause(100), Cmd(3, {0xA0}, Rc(1)), Cmd(3, {0x30}, Rc(1))},
       nullptr},
      {"AttachChannel passes the mode's failure on",
       {ok, bad},
       [](TestDriver& d) {
         // The rig's channel 3 is marked as started, and attaching a started channel sends no
         // mode, so the scripted failure would not be reached without this.
         d.Started[3].Set(false);
         d.AttachChannel(3);
       },
       msg::kCantSetMode.str(),
       {kLineHandler3, kLineSetup3, Cmd(3, {0x30}), Pause(100), Cmd(3, {0x60}, Rc(1))},
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Rig r;
    Dirty(r.D);
    r.Port.ErrorCode = 4;
    // Scripted only after the state is set, and on a fresh port, so the first answer goes to the
    // first exchange of the operation under test.
    r.Port.Script(c.Script);
    if (c.Message.empty()) {
      EXPECT_NO_THROW(c.Run(r.D));
    } else {
      // Compares the text as well as the type: several operations raise the same exception class,
      // and the message is what tells a failed stop from a failed reset.
      EXPECT_EQ(drvtest::SerialIOMessage([&] { c.Run(r.D); }), c.Message);
    }
    EXPECT_EQ(WireAndLine(r.Port), c.Wire);
    if (c.Check) c.Check(r.D);
    EXPECT_EQ(drvtest::HeldLocks(r.D), "") << "a lock stayed taken";
  }
}

TEST(CommandFailures, AttachChannelPassesTheDispatchersErrorsOn) {
  // Either set-up step may throw. Unlike a failed exchange, this is not turned into an ESerialIO;
  // the host sees the dispatcher's own exception.
  for (const bool inHandler : {true, false}) {
    Rig r;
    (inHandler ? r.Port.ThrowInSetLineSetupHandler : r.Port.ThrowInConfigureLine) = true;
    EXPECT_THROW(r.D.AttachChannel(3), std::runtime_error);
    EXPECT_EQ(r.Wire(), Lines{});
    EXPECT_EQ(drvtest::HeldLocks(r.D), "");
  }
}

TEST(CommandFailures, AStoredModeOutsideAByteFailsAfterTheLineSetup) {
  // The stored mode is a 32-bit number but is sent as a byte. Cutting it down would turn 256 into
  // mode 0, so it is refused instead. RestoreMode meets the same value quietly, while
  // AttachChannel raises.
  for (const int32_t mode : {300, -1, 256}) {
    SCOPED_TRACE(mode);
    Rig r;
    r.D.Mode[3].Set(mode);
    EXPECT_THROW(r.D.AttachChannel(3), ERangeError);
    EXPECT_EQ(WireAndLine(r.Port), (Lines{kLineHandler3, kLineSetup3}));
    EXPECT_EQ(drvtest::HeldLocks(r.D), "");
  }
}

// ---------------------------------------------------------------------------------------------
// Range errors: nothing reaches the dispatcher and nothing changes.

struct RangeCase {
  // A call that must raise ERangeError before the dispatcher is touched.
  const char* Name;
  Op Run;
  bool ClearsStarted = false; // a reset that holds the lock clears the flag on every path
};

// Values just outside each limit show where the checks stand: 0 and 33 for channels, 256 for
// sub-channels. 257 and 259 would become channels 1 and 3 if cut to a byte, so the check has to
// see the full number.
TEST(CommandRanges, OutOfRangeArgumentsRaiseAndSendNothing) {
  double a = 5, b = 6;
  DispenserStatus status{};
  ShortStatus shortStatus{};
  // A preset is refused when its hundredths need more digits than the command carries: 1234.56 is
  // 123456, six digits for the five of a volume, and 12345.67 is seven digits for the six of a
  // money preset. Reset with sub-channel 256 clears the started flag, but with StopFirst the stop
  // raises earlier and the flag stays.
  const RangeCase cases[] = {
      {"Start channel 0", [](TestDriver& d) { d.Start(0, 0, 0); }},
      {"Start channel 33", [](TestDriver& d) { d.Start(33, 0, 0); }},
      {"Start channel 257 (not cut to a byte)", [](TestDriver& d) { d.Start(257, 0, 0); }},
      {"Start channel -1", [](TestDriver& d) { d.Start(-1, 0, 0); }},
      {"Start sub-channel 256", [](TestDriver& d) { d.Start(3, 256, 0); }},
      {"Start sub-channel -1", [](TestDriver& d) { d.Start(3, -1, 0); }},
      {"Stop channel 0", [](TestDriver& d) { d.Stop(0, 0, 1); }},
      {"Stop channel 33", [](TestDriver& d) { d.Stop(33, 0, 1); }},
      {"Stop sub-channel 256", [](TestDriver& d) { d.Stop(3, 256, 1); }},
      {"Reset channel 0", [](TestDriver& d) { d.Reset(0, 0, 1, 0); }},
      {"Reset channel 33", [](TestDriver& d) { d.Reset(33, 0, 1, 0); }},
      {"Reset channel 259 (whose low byte is 3)", [](TestDriver& d) { d.Reset(259, 0, 1, 1); }},
      {"Reset sub-channel 256", [](TestDriver& d) { d.Reset(3, 256, 1, 0); }, true},
      {"Reset sub-channel 256 with StopFirst fails in the stop", [](TestDriver& d) { d.Reset(3, 256, 1, 1); }},
      {"PresetVolume channel 0", [](TestDriver& d) { d.PresetVolume(0, 0, 0, 0, 1.0); }},
      {"PresetVolume channel 33", [](TestDriver& d) { d.PresetVolume(33, 0, 0, 0, 1.0); }},
      {"PresetVolume sub-channel 256", [](TestDriver& d) { d.PresetVolume(3, 256, 0, 0, 1.0); }},
      {"PresetVolume -0.05", [](TestDriver& d) { d.PresetVolume(3, 0, 0, 0, -0.05); }},
      {"PresetVolume NaN", [](TestDriver& d) { d.PresetVolume(3, 0, 0, 0, std::nan("")); }},
      {"PresetMoney channel 0", [](TestDriver& d) { d.PresetMoney(0, 0, 0, 0, 1.0); }},
      {"PresetMoney channel 33", [](TestDriver& d) { d.PresetMoney(33, 0, 0, 0, 1.0); }},
      {"PresetMoney sub-channel 256", [](TestDriver& d) { d.PresetMoney(3, 256, 0, 0, 1.0); }},
      {"PresetMoney 1e30", [](TestDriver& d) { d.PresetMoney(3, 0, 0, 0, 1e30); }},
      {"PresetVolume 1234.56, more places than the preset carries",
       [](TestDriver& d) { d.PresetVolume(3, 0, 0, 0, 1234.56); }},
      {"PresetMoney 12345.67, more places than the preset carries",
       [](TestDriver& d) { d.PresetMoney(3, 0, 0, 0, 12345.67); }},
      {"SetPrice channel 0", [](TestDriver& d) { d.SetPrice(0, 0, 0, 0, 0, 1.0); }},
      {"SetPrice channel 33", [](TestDriver& d) { d.SetPrice(33, 0, 0, 0, 0, 1.0); }},
      {"SetPrice sub-channel 256", [](TestDriver& d) { d.SetPrice(3, 256, 0, 0, 0, 1.0); }, true},
      {"ReadTotalizer channel 0", [&](TestDriver& d) { d.ReadTotalizer(0, 0, 0, &a, &b, 0, 0); }},
      {"ReadTotalizer channel 33", [&](TestDriver& d) { d.ReadTotalizer(33, 0, 0, &a, &b, 0, 0); }},
      {"ReadTotalizer sub-channel 256", [&](TestDriver& d) { d.ReadTotalizer(3, 256, 0, &a, &b, 0, 0); }, true},
      {"SetSetting channel 0", [](TestDriver& d) { d.SetSetting(0, 0, 111, 1); }},
      {"SetSetting channel 33", [](TestDriver& d) { d.SetSetting(33, 0, 111, 1); }},
      {"SetSetting channel 259 (whose low byte is 3)", [](TestDriver& d) { d.SetSetting(259, 0, 111, 1); }},
      {"SetSetting mode 256", [](TestDriver& d) { d.SetSetting(3, 0, 111, 256); }},
      {"SetSetting mode -1", [](TestDriver& d) { d.SetSetting(3, 0, 111, -1); }},
      {"AttachChannel channel 0", [](TestDriver& d) { d.AttachChannel(0); }},
      {"AttachChannel channel 33", [](TestDriver& d) { d.AttachChannel(33); }},
      {"StartEx channel 0", [](TestDriver& d) { d.StartEx(0, 0, 0, 0); }},
      {"StopEx channel 33", [](TestDriver& d) { d.StopEx(33, 0, 0, 1); }},
      {"SetLinkState channel 0", [](TestDriver& d) { d.SetLinkState(0, 1); }},
      {"SetLinkState channel 33", [](TestDriver& d) { d.SetLinkState(33, 1); }},
      {"GetLinkState channel 0", [](TestDriver& d) { d.GetLinkState(0); }},
      {"GetLinkState channel 33", [](TestDriver& d) { d.GetLinkState(33); }},
      {"GetFilling channel 0", [&](TestDriver& d) { d.GetFilling(0, 0, &a, &b); }},
      {"GetFilling channel 33", [&](TestDriver& d) { d.GetFilling(33, 0, &a, &b); }},
      {"GetAveragedFilling channel 0", [&](TestDriver& d) { d.GetAveragedFilling(0, 0, &a); }},
      {"GetAveragedFilling channel 33", [&](TestDriver& d) { d.GetAveragedFilling(33, 0, &a); }},
      {"GetAuxReading channel 0", [](TestDriver& d) { d.GetAuxReading(0, 0, 0); }},
      {"GetAuxReading channel 33", [](TestDriver& d) { d.GetAuxReading(33, 0, 0); }},
      {"GetStatus channel 0", [&](TestDriver& d) { d.GetStatus(0, 0, 0, &status); }},
      {"GetStatus channel 33", [&](TestDriver& d) { d.GetStatus(33, 0, 0, &status); }},
      {"GetStatusWord channel 0", [](TestDriver& d) { d.GetStatusWord(0, 0); }},
      {"GetShortStatus channel 33", [&](TestDriver& d) { d.GetShortStatus(33, 0, 0, &shortStatus); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Rig r;
    Dirty(r.D);
    // The cases share these two outputs, so they are set again each time; a write by one case must
    // not be blamed on the next.
    a = 5;
    b = 6;
    // Taken after the fields are dirtied and before the call, so the comparison below covers the
    // whole state and not just the fields a case is about.
    std::string before = drvtest::Fields(r.D);
    EXPECT_THROW(c.Run(r.D), ERangeError);
    EXPECT_EQ(r.Port.Trace(), Lines{}) << "the dispatcher was called";
    // The cleared flag is the one change allowed. It is checked, then put back, so that the full
    // comparison still holds for every other field.
    if (c.ClearsStarted) {
      EXPECT_FALSE(r.D.Started[3].Get());
      r.D.Started[3].Set(true);
    }
    EXPECT_EQ(drvtest::Fields(r.D), before);
    EXPECT_EQ(a, 5.0) << "an output was written";
    EXPECT_EQ(b, 6.0) << "an output was written";
    EXPECT_EQ(r.Box.Read(), "") << "the mode file was written";
    EXPECT_EQ(drvtest::HeldLocks(r.D), "");
  }
}

TEST(CommandRanges, HousekeepingOnABadChannelReturnsQuietly) {
  Rig r;
  // These two calls raise nothing for a bad channel, unlike the operations in the table above, so
  // a caller gets no sign that nothing was sent.
  for (const int32_t ch : {0, 33, 40, -1}) {
    EXPECT_NO_THROW(r.D.RestoreMode(ch, 0)) << ch;
    EXPECT_NO_THROW(r.D.ClearMode(ch, 0)) << ch;
  }
  // The code is looked at before the channel: with code 111, channel 0 would raise a range error.
  EXPECT_NO_THROW(r.D.SetSetting(0, 0, 110, 1)) << "another code returns before any check";
  EXPECT_EQ(r.Port.Trace(), Lines{});
  EXPECT_EQ(drvtest::HeldLocks(r.D), "");
}

// A price that is not a finite number never reaches Price; the preliminary reset has gone out.
// A price the dispenser cannot get exactly is refused before anything is sent, the preliminary
// reset included, and is never stored: the money figures would be computed at it.
TEST(CommandRanges, SetPriceRefusesAPriceItCannotSendBeforeSendingOrStoringAnything) {
  struct Case {
    const char* Name;
    double Price;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // A price must be a whole number of hundredths from 0.00 to 99.99. Unlike a volume preset, which
  // rounds 12.345, a price of 45.605 is refused, and so is 45.6000001, whose excess is far larger
  // than the rounding noise of a double.
  const Case cases[] = {
      {"not a number", std::nan("")},    {"infinite", inf},
      {"minus infinite", -inf},          {"negative", -45.60},
      {"a hundredth below zero", -0.01}, {"over 99.99", 100.00},
      {"far too large", 1e10},           {"too large for any money figure", 1e308},
      {"a third decimal place", 45.605}, {"a fraction of a hundredth", 45.6000001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Rig r;
    // A known earlier price, so the check below proves that the refused one did not replace it.
    r.D.Price[3].Set(9.5);
    EXPECT_THROW(r.D.SetPrice(3, 0, 0, 0, 0, c.Price), ERangeError);
    EXPECT_EQ(r.D.Price[3].Get(), 9.5);
    EXPECT_EQ(r.Wire(), Lines{});
    EXPECT_EQ(drvtest::HeldLocks(r.D), "");
  }
}

// The edges of what a price may be are sent and stored as they are.
TEST(CommandRanges, SetPriceSendsThePricesAtItsEdges) {
  struct Case {
    double Price;
    // The price digits go out least significant first, the reverse of a preset, with low nibbles
    // counting down from 5 to 2. For 45.60 the digits 0, 6, 5, 4 give 05 64 53 42; for 0.01 only
    // the first byte changes, to 15.
    std::vector<uint8_t> Command;
  };
  const Case cases[] = {
      {0.00, {0xD0, 0x05, 0x04, 0x03, 0x02}},      {0.01, {0xD0, 0x15, 0x04, 0x03, 0x02}},
      {99.99, {0xD0, 0x95, 0x94, 0x93, 0x92}},     {45.60, {0xD0, 0x05, 0x64, 0x53, 0x42}},
      {0.1 + 0.2, {0xD0, 0x05, 0x34, 0x03, 0x02}}, // 0.30000000000000004: binary noise, not a place
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Price);
    Rig r;
    r.D.SetPrice(3, 0, 0, 0, 0, c.Price);
    // An exact comparison: 0.1 + 0.2 is sent as 0.30 but stored as the double that was passed in,
    // without rounding.
    EXPECT_EQ(r.D.Price[3].Get(), c.Price);
    // Index 1, because the preliminary reset is the first command sent.
    EXPECT_EQ(r.Port.Sent()[1], c.Command);
  }
}

// ---------------------------------------------------------------------------------------------
// Calls between operations go through the table, so a host's subclass sees them.

class TableSpy : public TestDriver {
public:
  using TestDriver::TestDriver;
  // Filled before each override forwards its call, so an outer call stands ahead of the calls it
  // makes: Reset first, then the Stop inside it.
  Lines Calls;
  // What Stop returns, set by the test to see whether StopEx passes it on.
  bool StopResult = true;

  void VESK_CALL Start(int32_t Ch, int32_t Sub, int32_t A) override {
    Calls.push_back(Format("Start", Ch, Sub, A));
    // Names the base class so that the real operation runs; a plain call would come back to this
    // override without end.
    TVM30Driver::Start(Ch, Sub, A);
  }
  bool VESK_CALL Stop(int32_t Ch, int32_t Sub, int32_t A) override {
    Calls.push_back(Format("Stop", Ch, Sub, A));
    // Stop alone does not forward. That is why the expected wires of Reset with StopFirst and of
    // SetPrice contain neither the 0x20 command nor its 90 ms pause.
    return StopResult;
  }
  void VESK_CALL Reset(int32_t Ch, int32_t Sub, int32_t A, uint8_t StopFirst) override {
    Calls.push_back(Format("Reset", Ch, Sub, A, StopFirst));
    TVM30Driver::Reset(Ch, Sub, A, StopFirst);
  }
  void VESK_CALL GetStatus(uint8_t Ch, uint8_t Sub, int32_t A, DispenserStatus* Result) override {
    Calls.push_back(Format("GetStatus", Ch, Sub, A));
    TVM30Driver::GetStatus(Ch, Sub, A, Result);
  }

private:
  // The fourth number is left out when it is negative. Only Reset passes one, so the default of -1
  // keeps the other calls to three.
  static std::string Format(const char* Name, int A, int B, int C, int E = -1) {
    std::string s = std::string(Name) + "(" + std::to_string(A) + "," + std::to_string(B) + "," + std::to_string(C);
    if (E >= 0) s += "," + std::to_string(E);
    return s + ")";
  }
};

// If an operation called its helper directly instead of through the table, the wire would look the
// same but a host's override would be skipped. The list of calls is what catches that.
TEST(CommandsThroughTheTable, OperationsReachTheOverrides) {
  struct Case {
    const char* Name;
    std::function<void(TableSpy&)> Run;
    Lines Calls;
    Lines Wire;
  };
  double a = 0, b = 0;
  DispenserStatus status{};
  ShortStatus shortStatus{};
  // Reads see state 0x08 with nothing dispensed, which resets at once; 20 bytes are no counter.
  const std::vector<uint8_t> held = fake::OddReply(20, 0x08);
  // The numbers passed on are part of what is checked. SendMode resets with sub-channel 1,
  // whatever sub-channel SetSetting, RestoreMode or ClearMode was given. Reset passes its
  // sub-channel 5 to Stop but sends 1 in place of its own third value, 9. GetStatusWord polls with
  // 1, and StopEx cuts 0x1FF to 255.
  const Case cases[] = {
      {"Reset with StopFirst",
       [](TableSpy& d) { d.Reset(3, 5, 9, 1); },
       {"Reset(3,5,9,1)", "Stop(3,5,1)"},
       {Cmd(3, {0x30}), Pause(100)}},
      {"SetPrice",
       [](TableSpy& d) { d.SetPrice(3, 5, 0, 0, 0, 45.60); },
       {"Reset(3,5,1,0)", "Stop(3,5,1)"},
       {Cmd(3, {0x30}), Pause(100), Cmd(3, {0xD0, 0x05, 0x64, 0x53, 0x42}), Pause(50), Pause(100)}},
      {"ReadTotalizer (a 20-byte reply is no counter)",
       [&](TableSpy& d) { EXPECT_THROW(d.ReadTotalizer(3, 5, 0, &a, &b, 0, 0), ESerialIO); },
       {"Reset(3,5,1,0)", "Reset(3,5,1,0)"},
       {Cmd(3, {0x30}), Pause(100), Cmd(3, {0xA0}), Pause(50), Read(3, held), Cmd(3, {0x30}), Pause(100)}},
      {"SendMode",
       [](TableSpy& d) { d.SendMode(3, 1); },
       {"Reset(3,1,1,0)"},
       {Cmd(3, {0x30}), Pause(100), Cmd(3, {0x60})}},
      {"SetSetting", [](TableSpy& d) { d.SetSetting(3, 9, 111, 5); }, {"Reset(3,1,1,0)"}, {Cmd(3, {0x30}), Pause(100)}},
      {"RestoreMode",
       [](TableSpy& d) { d.RestoreMode(3, 9); },
       {"Reset(3,1,1,0)"},
       {Cmd(3, {0x30}), Pause(100), Cmd(3, {0x80})}},
      {"ClearMode",
       [](TableSpy& d) { d.ClearMode(3, 9); },
       {"Reset(3,1,1,0)"},
       {Cmd(3, {0x30}), Pause(100), Cmd(3, {0x70})}},
      {"AttachChannel",
       [](TableSpy& d) { d.AttachChannel(3); },
       {"Reset(3,1,1,0)"},
       {Cmd(3, {0x30}), Pause(100), Cmd(3, {0x80})}},
      {"StartEx", [](TableSpy& d) { d.StartEx(3, 5, 7, 99); }, {"Start(3,5,7)"}, {Cmd(3, {0x10})}},
      {"StopEx passes the low byte of its fourth value",
       [](TableSpy& d) { d.StopEx(3, 5, 99, 0x1FF); },
       {"Stop(3,5,255)"},
       {}},
      {"GetStatusWord",
       [](TableSpy& d) { d.GetStatusWord(3, 5); },
       {"GetStatus(3,5,1)", "Reset(3,5,1,0)"},
       {Read(3, held), Cmd(3, {0x30}), Pause(100)}},
      {"GetShortStatus passes its third value on",
       [&](TableSpy& d) { d.GetShortStatus(3, 5, 9, &shortStatus); },
       {"GetStatus(3,5,9)", "Reset(3,5,1,0)"},
       {Read(3, held), Cmd(3, {0x30}), Pause(100)}},
      {"the automatic reset of a poll",
       [&](TableSpy& d) { d.GetStatus(3, 5, 0, &status); },
       {"GetStatus(3,5,0)", "Reset(3,5,1,0)"},
       {Read(3, held), Cmd(3, {0x30}), Pause(100)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    drvtest::Stage stage;
    fake::Dispatcher& port = stage.Port;
    // A non-zero ReplyMax marks an exchange that expects data, so reads get the held reply and
    // plain commands simply succeed.
    port.Responder = [&held](uint8_t, uint8_t, uint8_t ReplyMax) {
      return ReplyMax ? drvtest::Replies(held) : fake::Answer{};
    };
    TableSpy spy(nullptr, &port);
    c.Run(spy);
    // Checked while the spy is still alive; the commands sent on its release would otherwise be
    // added to the trace.
    EXPECT_EQ(spy.Calls, c.Calls);
    // Line setup is filtered out, so the AttachChannel case lists only its exchanges and pauses.
    EXPECT_EQ(port.Trace({fake::kExchangeLine, "Sleep"}), c.Wire);
  }
}

TEST(CommandsThroughTheTable, StopExReturnsWhatStopReturns) {
  drvtest::Stage stage;
  TableSpy spy(nullptr, &stage.Port);
  // Tries both results, since a StopEx that returned a constant would pass with one of them.
  for (const bool result : {false, true}) {
    spy.StopResult = result;
    EXPECT_EQ(spy.StopEx(3, 0, 0, 1), result);
  }
}

// ---------------------------------------------------------------------------------------------
// The operating mode's entry in the mode file.

class ModeSetting : public DriverTest {
protected:
  // Reads the file afresh through a separate reader rather than asking the driver, so memory and
  // file are checked independently. -99 means that the entry is missing; the driver's own default
  // of 2 would hide that.
  int32_t Stored(int Ch) const {
    return plat::TIniFile(Box.Path()).ReadInteger("VESK", "Mode" + std::to_string(Ch), -99);
  }
};

TEST_F(ModeSetting, StoresTheModeInMemoryAndInTheFile) {
  D.SetSetting(7, 0, 111, 1);
  EXPECT_EQ(D.Mode[7].Get(), 1);
  EXPECT_EQ(Stored(7), 1);
  // Only the entry of the changed channel is written. The other channels do not get their defaults
  // put into the file.
  EXPECT_EQ(Stored(6), -99);

  // Mode 5 has no command of its own, yet it is stored like the others. The second write also
  // replaces the earlier entry for channel 7.
  D.SetSetting(7, 0, 111, 5);
  EXPECT_EQ(D.Mode[7].Get(), 5);
  EXPECT_EQ(Stored(7), 5);
  D.SetSetting(12, 0, 111, 0);
  EXPECT_EQ(Stored(12), 0);

  // A new driver reads them back.
  fake::Dispatcher port;
  // The mode file is read when a driver is created, so a second driver is needed to show that the
  // values survive. Channel 6 has no entry and falls back to 2.
  TestDriver next(nullptr, &port);
  EXPECT_EQ(next.Mode[7].Get(), 5);
  EXPECT_EQ(next.Mode[12].Get(), 0);
  EXPECT_EQ(next.Mode[6].Get(), 2);
}

TEST_F(ModeSetting, FailuresWriteNothing) {
  struct Case {
    const char* Name;
    std::vector<fake::Answer> Script;
    int32_t Code;
    int32_t Value;
    // Together with RangeError this selects the check: a range error if that is set, otherwise the
    // ESerialIO with this text, otherwise no exception.
    std::string Message; // empty: a range error or nothing
    bool RangeError;
  };
  const Case cases[] = {
      {"another code", {}, 110, 1, "", false},
      {"a value above a byte", {}, 111, 256, "", true},
      {"a failing reset", {Fails()}, 111, 1, msg::kCantReset.str(), false},
      {"a failing mode command", {fake::Answer{}, Fails()}, 111, 1, msg::kCantSetMode.str(), false},
  };
  // The cases share one driver and one mode file. That works because each must leave both
  // unchanged, so a case that stored something would also fail the ones after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Port.Script(c.Script);
    if (c.RangeError) {
      EXPECT_THROW(D.SetSetting(7, 0, c.Code, c.Value), ERangeError);
    } else if (!c.Message.empty()) {
      EXPECT_EQ(drvtest::SerialIOMessage([&] { D.SetSetting(7, 0, c.Code, c.Value); }), c.Message);
    } else {
      EXPECT_NO_THROW(D.SetSetting(7, 0, c.Code, c.Value));
    }
    // Still the default. The mode is stored only after both the reset and the mode command have
    // succeeded, so memory and file do not claim a mode the channel did not accept.
    EXPECT_EQ(D.Mode[7].Get(), 2);
    EXPECT_EQ(Box.Read(), "");
    EXPECT_EQ(drvtest::HeldLocks(D), "");
  }
}

TEST_F(ModeSetting, AFileThatCannotBeWrittenLeavesTheStoredModeAlone) {
  Box.BlockWrites();
  EXPECT_NO_THROW(D.SetSetting(7, 0, 111, 1));
  EXPECT_EQ(Wire(), (Lines{Cmd(7, {0x30}), Pause(100), Cmd(7, {0x60})}));
  EXPECT_EQ(D.Mode[7].Get(), 2);
  EXPECT_EQ(drvtest::HeldLocks(D), "");
}

} // namespace
