// The operating mode: SendMode, SetSetting, RestoreMode and ClearMode on the wire, what a failed
// exchange raises (or, for the housekeeping ones, swallows), the arguments they refuse, and the
// mode's entry in the mode file.
#include <gtest/gtest.h>

#include "platform/IniFile.h"
#include "tests/support/CommandChecks.h"

namespace drvtest {
namespace {

// Each test drives the driver fixture D against a fake port and compares the recorded commands and
// pauses with an expected list. SendMode puts out a reset, waits, and then sends a mode byte if
// the mode has one. SetSetting, RestoreMode and ClearMode lead to the same exchange, taking the
// mode from an argument, from the stored Mode and as a fixed 0. A second fixture, ModeSetting,
// follows the stored mode into the file and into a newly built driver.
class Modes : public DriverTest {};

TEST_F(Modes, WireAndPauses) {
  // Modes 0, 1 and 2 map to the bytes 0x70, 0x60 and 0x80. Another value that fits a byte, such as
  // 5, 7 or 255, still causes the reset and its pause but no second command. A stored value
  // outside a byte, 300 or -1, stops RestoreMode before even the reset.
  const WireCase cases[] = {
      {.Name = "SendMode 0",
       .Run = [](TestDriver& d) { d.SendMode(3, 0); },
       .Expected = {Cmd(3, {0x30}), Pause(100), Cmd(3, {0x70})}},
      {.Name = "SendMode 1",
       .Run = [](TestDriver& d) { d.SendMode(3, 1); },
       .Expected = {Cmd(3, {0x30}), Pause(100), Cmd(3, {0x60})}},
      {.Name = "SendMode 2",
       .Run = [](TestDriver& d) { d.SendMode(3, 2); },
       .Expected = {Cmd(3, {0x30}), Pause(100), Cmd(3, {0x80})}},
      {.Name = "SendMode 5 sends only the reset",
       .Run = [](TestDriver& d) { d.SendMode(3, 5); },
       .Expected = {Cmd(3, {0x30}), Pause(100)}},
      {.Name = "SendMode 255 sends only the reset",
       .Run = [](TestDriver& d) { d.SendMode(3, 255); },
       .Expected = {Cmd(3, {0x30}), Pause(100)}},
      {.Name = "SetSetting mode 1",
       .Ch = 7,
       .Run = [](TestDriver& d) { d.SetSetting(7, 0, 111, 1); },
       .Expected = {Cmd(7, {0x30}), Pause(100), Cmd(7, {0x60})}},
      {.Name = "SetSetting ignores its sub-channel",
       .Ch = 7,
       .Run = [](TestDriver& d) { d.SetSetting(7, 999, 111, 0); },
       .Expected = {Cmd(7, {0x30}), Pause(100), Cmd(7, {0x70})}},
      {.Name = "SetSetting mode 5 sends only the reset",
       .Ch = 7,
       .Run = [](TestDriver& d) { d.SetSetting(7, 0, 111, 5); },
       .Expected = {Cmd(7, {0x30}), Pause(100)}},
      {.Name = "SetSetting with another code sends nothing",
       .Ch = 7,
       .Run = [](TestDriver& d) { d.SetSetting(7, 0, 110, 1); },
       .Expected = {}},
      {.Name = "RestoreMode of the default mode 2",
       .Run = [](TestDriver& d) { d.RestoreMode(3, 0); },
       .Expected = {Cmd(3, {0x30}), Pause(100), Cmd(3, {0x80})}},
      {.Name = "RestoreMode of mode 1",
       .Setup = [](TestDriver& d) { d.Mode[3].Set(1); },
       .Run = [](TestDriver& d) { d.RestoreMode(3, 9); },
       .Expected = {Cmd(3, {0x30}), Pause(100), Cmd(3, {0x60})}},
      {.Name = "RestoreMode of mode 7",
       .Setup = [](TestDriver& d) { d.Mode[3].Set(7); },
       .Run = [](TestDriver& d) { d.RestoreMode(3, 0); },
       .Expected = {Cmd(3, {0x30}), Pause(100)}},
      {.Name = "RestoreMode of mode 300 sends nothing",
       .Setup = [](TestDriver& d) { d.Mode[3].Set(300); },
       .Run = [](TestDriver& d) { d.RestoreMode(3, 0); },
       .Expected = {}},
      {.Name = "RestoreMode of mode -1 sends nothing",
       .Setup = [](TestDriver& d) { d.Mode[3].Set(-1); },
       .Run = [](TestDriver& d) { d.RestoreMode(3, 0); },
       .Expected = {}},
      {.Name = "ClearMode",
       .Setup = [](TestDriver& d) { d.Mode[3].Set(1); },
       .Run = [](TestDriver& d) { d.ClearMode(3, 0); },
       .Expected = {Cmd(3, {0x30}), Pause(100), Cmd(3, {0x70})}},
  };
  for (const WireCase& c : cases) ExpectWire(c);
}

// ClearMode sends mode 0 to the dispenser only. The stored mode stays at its default of 2, so a
// later RestoreMode would send 0x80 again.
TEST_F(Modes, ClearModeKeepsTheStoredModeAndWritesNoFile) {
  D.ClearMode(3, 0);
  EXPECT_EQ(D.Mode[3].Get(), 2) << "ClearMode keeps the stored mode";
  EXPECT_EQ(Box.Read(), "") << "ClearMode writes no mode file";
}

TEST_F(Modes, FailedExchanges) {
  // A script gives one answer per command in order, and pauses use none up. So {ok, bad} lets the
  // reset through and fails the mode byte, while {bad} ends the exchange at the reset, with no
  // pause after it.
  const auto [ok, bad, raises] = FailureAnswers();
  const FailCase cases[] = {
      {.Name = "SendMode, the reset failing",
       .Script = {bad},
       .Run = [](TestDriver& d) { d.SendMode(3, 1); },
       .Message = msg::kCantReset.str(),
       .Wire = {Cmd(3, {0x30}, Rc(1))}},
      {.Name = "SendMode, the mode failing",
       .Script = {ok, bad},
       .Run = [](TestDriver& d) { d.SendMode(3, 0); },
       .Message = msg::kCantSetMode.str(),
       .Wire = {Cmd(3, {0x30}), Pause(100), Cmd(3, {0x70}, Rc(1))}},
      {.Name = "RestoreMode swallows a failing reset",
       .Script = {bad},
       .Run = [](TestDriver& d) { d.RestoreMode(3, 0); },
       .Message = "",
       .Wire = {Cmd(3, {0x30}, Rc(1))},
       .Check = [](TestDriver& d) { EXPECT_EQ(d.Mode[3].Get(), 1); }},
      {.Name = "RestoreMode swallows a failing mode",
       .Script = {ok, raises},
       .Run = [](TestDriver& d) { d.RestoreMode(3, 0); },
       .Message = "",
       .Wire = {Cmd(3, {0x30}), Pause(100), Cmd(3, {0x60}, Raised())}},
      {.Name = "ClearMode swallows a failing mode",
       .Script = {ok, bad},
       .Run = [](TestDriver& d) { d.ClearMode(3, 0); },
       .Message = "",
       .Wire = {Cmd(3, {0x30}), Pause(100), Cmd(3, {0x70}, Rc(1))},
       .Check = [](TestDriver& d) { EXPECT_EQ(d.Mode[3].Get(), 1); }},
  };
  // The cases start from a stored mode of 1 rather than the default 2, which is why RestoreMode is
  // expected to send 0x60 and the checks look for 1 afterwards.
  for (const FailCase& c : cases) ExpectFailure(c);
}

TEST_F(Modes, OutOfRangeArgumentsRaiseAndSendNothing) {
  // Channels run from 1 to 32, and the check has to see the full integer. Cut to a byte, channel
  // 259 would become 3 and mode 256 would become 0, and a valid-looking command would go to the
  // wrong place.
  const RangeCase cases[] = {
      {.Name = "SetSetting channel 0", .Run = [](TestDriver& d) { d.SetSetting(0, 0, 111, 1); }},
      {.Name = "SetSetting channel 33", .Run = [](TestDriver& d) { d.SetSetting(33, 0, 111, 1); }},
      {.Name = "SetSetting channel 259 (whose low byte is 3)",
       .Run = [](TestDriver& d) { d.SetSetting(259, 0, 111, 1); }},
      {.Name = "SetSetting mode 256", .Run = [](TestDriver& d) { d.SetSetting(3, 0, 111, 256); }},
      {.Name = "SetSetting mode -1", .Run = [](TestDriver& d) { d.SetSetting(3, 0, 111, -1); }},
  };
  for (const RangeCase& c : cases) ExpectRefused(c);
}

TEST_F(Modes, HousekeepingOnABadChannelReturnsQuietly) {
  Rig r;
  // The same kind of channel that makes SetSetting raise is passed over silently here, on both
  // sides of the range.
  for (const int32_t ch : {0, 33, 40, -1}) {
    EXPECT_NO_THROW(r.D.RestoreMode(ch, 0)) << ch;
    EXPECT_NO_THROW(r.D.ClearMode(ch, 0)) << ch;
  }
  // Channel 0 would raise with code 111. With code 110 it does not, which shows that the code is
  // compared before the channel is looked at.
  EXPECT_NO_THROW(r.D.SetSetting(0, 0, 110, 1)) << "another code returns before any check";
  EXPECT_EQ(r.Port.Trace(), Lines{});
  EXPECT_EQ(HeldLocks(r.D), "");
}

// ---------------------------------------------------------------------------------------------
// The operating mode's entry in the mode file.

class ModeSetting : public DriverTest {
protected:
  // The fallback -99 is a value no test stores, so a missing entry can be told from a stored 0.
  // The file is opened anew on each call instead of relying on what the driver holds in memory.
  int32_t Stored(int Ch) const {
    return plat::TIniFile(Box.Path()).ReadInteger("VESK", "Mode" + std::to_string(Ch), -99);
  }
};

TEST_F(ModeSetting, StoresTheModeInMemoryAndInTheFile) {
  D.SetSetting(7, 0, 111, 1);
  EXPECT_EQ(D.Mode[7].Get(), 1);
  EXPECT_EQ(Stored(7), 1);
  // Setting channel 7 must not create an entry for its neighbour.
  EXPECT_EQ(Stored(6), -99);

  // Mode 5 has no command byte of its own, yet it is stored like the others once the reset has
  // succeeded.
  D.SetSetting(7, 0, 111, 5);
  EXPECT_EQ(D.Mode[7].Get(), 5);
  EXPECT_EQ(Stored(7), 5);
  D.SetSetting(12, 0, 111, 0);
  EXPECT_EQ(Stored(12), 0);

  // A new driver reads them back.
  fake::Dispatcher port;
  // This must be built after the settings above, because the stored modes are expected to be there
  // as soon as construction ends.
  TestDriver next(nullptr, &port);
  EXPECT_EQ(next.Mode[7].Get(), 5);
  EXPECT_EQ(next.Mode[12].Get(), 0);
  // Channel 6 has no entry in the file, so it keeps the default 2.
  EXPECT_EQ(next.Mode[6].Get(), 2);
}

TEST_F(ModeSetting, FailuresWriteNothing) {
  // RangeError is looked at first, then Message. A case with neither expects the call to return
  // normally.
  struct Case {
    const char* Name;
    std::vector<fake::Answer> Script = {};
    int32_t Code;
    int32_t Value;
    std::string Message = {}; // empty: a range error or nothing
    bool RangeError = false;
  };
  const Case cases[] = {
      {.Name = "another code", .Code = 110, .Value = 1},
      {.Name = "a value above a byte", .Code = 111, .Value = 256, .RangeError = true},
      {.Name = "a failing reset", .Script = {Fails()}, .Code = 111, .Value = 1, .Message = msg::kCantReset.str()},
      {.Name = "a failing mode command",
       .Script = {fake::Answer{}, Fails()},
       .Code = 111,
       .Value = 1,
       .Message = msg::kCantSetMode.str()},
  };
  // The cases share one driver and one file. That works only because each must leave the mode at 2
  // and the file empty, which is also what the next case starts from.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Port.Script(c.Script);
    if (c.RangeError) {
      EXPECT_THROW(D.SetSetting(7, 0, c.Code, c.Value), ERangeError);
    } else if (!c.Message.empty()) {
      EXPECT_EQ(SerialIOMessage([&] { D.SetSetting(7, 0, c.Code, c.Value); }), c.Message);
    } else {
      EXPECT_NO_THROW(D.SetSetting(7, 0, c.Code, c.Value));
    }
    // For the failing mode command the reset has already succeeded, so an unchanged 2 shows that
    // the mode is stored only after the whole exchange.
    EXPECT_EQ(D.Mode[7].Get(), 2);
    EXPECT_EQ(Box.Read(), "");
    EXPECT_EQ(HeldLocks(D), "");
  }
}

// The dispenser has the new mode whether or not the file could be written: the driver keeps
// it too, so that a later attach or RestoreMode sends it again rather than undo it. The failed
// write is the host's business no more than before.
TEST_F(ModeSetting, AFileThatCannotBeWrittenStillLeavesTheModeSentStored) {
  Box.BlockWrites();
  EXPECT_NO_THROW(D.SetSetting(7, 0, 111, 1));
  EXPECT_EQ(Wire(), (Lines{Cmd(7, {0x30}), Pause(100), Cmd(7, {0x60})}));
  EXPECT_EQ(D.Mode[7].Get(), 1);
  EXPECT_EQ(HeldLocks(D), "");

  // The trace still holds the commands of SetSetting, which would otherwise be counted in the list
  // below.
  Port.ClearTrace();
  D.RestoreMode(7, 0);
  D.AttachChannel(7);
  // RestoreMode and AttachChannel each contribute a reset and 0x60, the byte of mode 1. Had the
  // failed write dropped the new mode, the default 2 would show up as 0x80.
  EXPECT_EQ(Port.Sent(), (std::vector<std::vector<uint8_t>>{{0x30}, {0x60}, {0x30}, {0x60}}));
}

} // namespace
} // namespace drvtest
