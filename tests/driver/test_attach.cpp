// Attaching a channel: the line set up first, then the stored mode resent (not to a started
// channel); the dispatcher's own errors and a failed mode passed on; the line-setup handler the
// dispatcher may call by itself.
#include <gtest/gtest.h>

#include "tests/support/CommandChecks.h"

namespace drvtest {
namespace {

class AttachChannel : public DriverTest {};

// The byte after the pause depends on the stored mode: 0x70 for 0 and 0x80 for 2, while 5 has no
// command of its own, so only the reset goes out. A started channel still gets its line set up,
// but neither reset nor mode.
TEST_F(AttachChannel, WireAndPauses) {
  const WireCase cases[] = {
      {.Name = "AttachChannel resends the stored mode 2",
       .Run = [](TestDriver& d) { d.AttachChannel(3); },
       .Expected = {kLineHandler3, kLineSetup3, Cmd(3, {0x30}), Pause(100), Cmd(3, {0x80})}},
      {.Name = "AttachChannel resends mode 0",
       .Setup = [](TestDriver& d) { d.Mode[3].Set(0); },
       .Run = [](TestDriver& d) { d.AttachChannel(3); },
       .Expected = {kLineHandler3, kLineSetup3, Cmd(3, {0x30}), Pause(100), Cmd(3, {0x70})}},
      {.Name = "AttachChannel with mode 5 sends only the reset",
       .Setup = [](TestDriver& d) { d.Mode[3].Set(5); },
       .Run = [](TestDriver& d) { d.AttachChannel(3); },
       .Expected = {kLineHandler3, kLineSetup3, Cmd(3, {0x30}), Pause(100)}},
      {.Name = "AttachChannel of a started channel sends nothing",
       .Setup = [](TestDriver& d) { d.Started[3].Set(true); },
       .Run = [](TestDriver& d) { d.AttachChannel(3); },
       .Expected = {kLineHandler3, kLineSetup3}},
  };
  for (const WireCase& c : cases) ExpectWire(c);
}

TEST_F(AttachChannel, FailedExchanges) {
  const auto [ok, bad, raises] = FailureAnswers();
  const FailCase cases[] = {
      {.Name = "AttachChannel passes the mode's failure on",
       .Script = {ok, bad},
       .Run =
           [](TestDriver& d) {
             // AttachChannel sends no mode to a started channel, so the flag is cleared first;
             // otherwise the second, failing answer would not be reached. The expected 0x60 is the
             // command for mode 1.
             d.Started[3].Set(false);
             d.AttachChannel(3);
           },
       .Message = msg::kCantSetMode.str(),
       .Wire = {kLineHandler3, kLineSetup3, Cmd(3, {0x30}), Pause(100), Cmd(3, {0x60}, Rc(1))}},
  };
  for (const FailCase& c : cases) ExpectFailure(c);
}

TEST_F(AttachChannel, PassesTheDispatchersErrorsOn) {
  // Each pass arms one of the two set-up steps to throw. The exception must come out as the plain
  // runtime_error, before any exchange, with no channel lock left taken.
  for (const bool inHandler : {true, false}) {
    Rig r;
    (inHandler ? r.Port.ThrowInSetLineSetupHandler : r.Port.ThrowInConfigureLine) = true;
    EXPECT_THROW(r.D.AttachChannel(3), std::runtime_error);
    EXPECT_EQ(r.Wire(), Lines{});
    EXPECT_EQ(HeldLocks(r.D), "");
  }
}

TEST_F(AttachChannel, AStoredModeOutsideAByteFailsAfterTheLineSetup) {
  // 256 is the first value past a byte; cut to its low byte it would pass as mode 0. The range
  // check comes only when the mode is about to be sent, so both line steps are already in the
  // trace.
  for (const int32_t mode : {300, -1, 256}) {
    SCOPED_TRACE(mode);
    Rig r;
    r.D.Mode[3].Set(mode);
    EXPECT_THROW(r.D.AttachChannel(3), ERangeError);
    EXPECT_EQ(WireAndLine(r.Port), (Lines{kLineHandler3, kLineSetup3}));
    EXPECT_EQ(HeldLocks(r.D), "");
  }
}

TEST_F(AttachChannel, OutOfRangeArgumentsRaiseAndSendNothing) {
  const RangeCase cases[] = {
      {.Name = "AttachChannel channel 0", .Run = [](TestDriver& d) { d.AttachChannel(0); }},
      {.Name = "AttachChannel channel 33", .Run = [](TestDriver& d) { d.AttachChannel(33); }},
  };
  for (const RangeCase& c : cases) ExpectRefused(c);
}

// Channel 40 goes through the handler unrefused, although AttachChannel itself raises for 33.
TEST_F(AttachChannel, TheDispatcherCallsTheLineSetupWithoutChecks) {
  D.AttachChannel(5);
  Port.ClearTrace();
  // An ASSERT, because the calls below go through this pointer.
  ASSERT_NE(Port.LastLineSetupHandler.Code, nullptr);
  EXPECT_EQ(Port.LastLineSetupHandler.Data, static_cast<void*>(static_cast<TVM30*>(&D)));
  Port.LastLineSetupHandler.Code(Port.LastLineSetupHandler.Data, 5);
  Port.LastLineSetupHandler.Code(Port.LastLineSetupHandler.Data, 40);
  EXPECT_EQ(Port.Trace(), (Lines{"ConfigureLine(5,67,0x01001E00)", "ConfigureLine(40,67,0x01001E00)"}));
  D.SetupLine(7);
  EXPECT_EQ(Port.Trace().back(), "ConfigureLine(7,67,0x01001E00)");
}

} // namespace
} // namespace drvtest
