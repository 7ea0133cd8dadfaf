// Releasing a driver: mode 0 to channels 1 and 3, and nothing else; the release completes
// whatever the exchanges do.
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/DriverTest.h"

namespace {

using drvtest::Cmd;
using drvtest::Lines;
using drvtest::Pause;
using drvtest::Raised;
using drvtest::Rc;

// Destroys a TestDriver through its unique_ptr and compares the exchanges and pauses recorded by
// the fake dispatcher with the expected sequence. Channel 2's started flag and channel 1's stored
// mode are set beforehand, and neither adds a command or changes the sequence.
TEST(Release, SendsModeZeroToChannelsOneAndThree) {
  drvtest::Stage stage;
  auto d = std::make_unique<TestDriver>(nullptr, &stage.Port);
  d->Started[2].Set(true);
  d->Mode[1].Set(1);
  d.reset();
  EXPECT_EQ(stage.Wire(),
            (Lines{Cmd(1, {0x30}), Pause(100), Cmd(1, {0x70}), Cmd(3, {0x30}), Pause(100), Cmd(3, {0x70})}));
  EXPECT_EQ(stage.Box.Read(), "") << "the release writes no mode file";
}

TEST(Release, CompletesWhenEveryExchangeFails) {
  for (const bool raise : {false, true}) {
    SCOPED_TRACE(raise ? "exchanges raise" : "exchanges return 1");
    drvtest::Stage stage;
    fake::Dispatcher& port = stage.Port;
    port.ErrorCode = 5;
    port.Responder = [raise](uint8_t, uint8_t, uint8_t) {
      fake::Answer a;
      a.Result = 1;
      a.Throw = raise;
      return a;
    };
    auto d = std::make_unique<TestDriver>(nullptr, &port);
    // The first command to channel 1 fails, which ends the sequence: the 0x70 command, the pause
    // and channel 3 are skipped, and no exception leaves the destructor.
    EXPECT_NO_THROW(d.reset());
    EXPECT_EQ(port.Trace({fake::kExchangeLine, "Sleep"}), (Lines{Cmd(1, {0x30}, raise ? Raised() : Rc(1))}))
        << "nothing reaches channel 3";
  }
}

} // namespace
