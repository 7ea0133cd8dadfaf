// Calls between operations go through the table, so a host's subclass sees them: a reset's stop,
// the price's reset and stop, the counter read's resets, the modes' resets, the forwarders, the
// wrappers' poll and a poll's automatic reset.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/DriverTest.h"

namespace {

using drvtest::Cmd;
using drvtest::Lines;
using drvtest::Pause;
using drvtest::Read;

// Logs the calls that arrive through the virtual table. An operation that called the driver's own
// version directly would leave no entry, so the logged list shows which way a call went. Start,
// Reset and GetStatus then run the driver's code; Stop does not.
class TableSpy : public TestDriver {
public:
  using TestDriver::TestDriver;
  // An entry is added before the driver's code runs, so a caller stands ahead of the calls it
  // makes: "Reset(3,5,9,1)" comes before "Stop(3,5,1)".
  Lines Calls;
  bool StopResult = true;

  // The qualified call runs the driver's version directly. Without the class name it would go
  // through the table back to this override and never end.
  void VESK_CALL Start(int32_t Ch, int32_t Sub, int32_t A) override {
    Calls.push_back(Format("Start", Ch, Sub, A));
    TVM30Driver::Start(Ch, Sub, A);
  }
  // Nothing is passed on, so a stop puts nothing on the wire here. That is why the StopEx case
  // expects an empty Wire, and why the 0x30 in the other cases can only come from the reset
  // itself.
  bool VESK_CALL Stop(int32_t Ch, int32_t Sub, int32_t A) override {
    Calls.push_back(Format("Stop", Ch, Sub, A));
    return StopResult;
  }
  void VESK_CALL Reset(int32_t Ch, int32_t Sub, int32_t A, uint8_t StopFirst) override {
    Calls.push_back(Format("Reset", Ch, Sub, A, StopFirst));
    TVM30Driver::Reset(Ch, Sub, A, StopFirst);
  }
  // The poll has to run for real, because the reset it makes on the held reply is itself one of
  // the expected calls.
  void VESK_CALL GetStatus(uint8_t Ch, uint8_t Sub, int32_t A, DispenserStatus* Result) override {
    Calls.push_back(Format("GetStatus", Ch, Sub, A));
    TVM30Driver::GetStatus(Ch, Sub, A, Result);
  }

private:
  // An E of -1 means that there is no fourth value. A StopFirst of 0 is still printed, so Reset
  // gives "Reset(3,5,1,0)" while Stop keeps three numbers.
  static std::string Format(const char* Name, int A, int B, int C, int E = -1) {
    std::string s = std::string(Name) + "(" + std::to_string(A) + "," + std::to_string(B) + "," + std::to_string(C);
    if (E >= 0) s += "," + std::to_string(E);
    return s + ")";
  }
};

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
  // The arguments differ from each other so that a swapped or dropped one shows. StartEx(3,5,7,99)
  // must arrive as Start(3,5,7), and StopEx's 0x1FF is cut to 0xFF, logged as 255. SetSetting,
  // RestoreMode and ClearMode get 9 as their second value, yet their reset is expected with 1.
  const Case cases[] = {
      {.Name = "Reset with StopFirst",
       .Run = [](TableSpy& d) { d.Reset(3, 5, 9, 1); },
       .Calls = {"Reset(3,5,9,1)", "Stop(3,5,1)"},
       .Wire = {Cmd(3, {0x30}), Pause(100)}},
      {.Name = "SetPrice",
       .Run = [](TableSpy& d) { d.SetPrice(3, 5, 0, 0, 0, 45.60); },
       .Calls = {"Reset(3,5,1,0)", "Stop(3,5,1)"},
       .Wire = {Cmd(3, {0x30}), Pause(100), Cmd(3, {0xD0, 0x05, 0x64, 0x53, 0x42}), Pause(50), Pause(100)}},
      {.Name = "ReadTotalizer (a 20-byte reply is no counter)",
       .Run = [&](TableSpy& d) { EXPECT_THROW(d.ReadTotalizer(3, 5, 0, &a, &b, 0, 0), ESerialIO); },
       .Calls = {"Reset(3,5,1,0)", "Reset(3,5,1,0)"},
       .Wire = {Cmd(3, {0x30}), Pause(100), Cmd(3, {0xA0}), Pause(50), Read(3, held), Cmd(3, {0x30}), Pause(100)}},
      {.Name = "SendMode",
       .Run = [](TableSpy& d) { d.SendMode(3, 1); },
       .Calls = {"Reset(3,1,1,0)"},
       .Wire = {Cmd(3, {0x30}), Pause(100), Cmd(3, {0x60})}},
      {.Name = "SetSetting",
       .Run = [](TableSpy& d) { d.SetSetting(3, 9, 111, 5); },
       .Calls = {"Reset(3,1,1,0)"},
       .Wire = {Cmd(3, {0x30}), Pause(100)}},
      {.Name = "RestoreMode",
       .Run = [](TableSpy& d) { d.RestoreMode(3, 9); },
       .Calls = {"Reset(3,1,1,0)"},
       .Wire = {Cmd(3, {0x30}), Pause(100), Cmd(3, {0x80})}},
      {.Name = "ClearMode",
       .Run = [](TableSpy& d) { d.ClearMode(3, 9); },
       .Calls = {"Reset(3,1,1,0)"},
       .Wire = {Cmd(3, {0x30}), Pause(100), Cmd(3, {0x70})}},
      {.Name = "AttachChannel",
       .Run = [](TableSpy& d) { d.AttachChannel(3); },
       .Calls = {"Reset(3,1,1,0)"},
       .Wire = {Cmd(3, {0x30}), Pause(100), Cmd(3, {0x80})}},
      {.Name = "StartEx",
       .Run = [](TableSpy& d) { d.StartEx(3, 5, 7, 99); },
       .Calls = {"Start(3,5,7)"},
       .Wire = {Cmd(3, {0x10})}},
      {.Name = "StopEx passes the low byte of its fourth value",
       .Run = [](TableSpy& d) { d.StopEx(3, 5, 99, 0x1FF); },
       .Calls = {"Stop(3,5,255)"},
       .Wire = {}},
      {.Name = "GetStatusWord",
       .Run = [](TableSpy& d) { d.GetStatusWord(3, 5); },
       .Calls = {"GetStatus(3,5,1)", "Reset(3,5,1,0)"},
       .Wire = {Read(3, held), Cmd(3, {0x30}), Pause(100)}},
      {.Name = "GetShortStatus passes its third value on",
       .Run = [&](TableSpy& d) { d.GetShortStatus(3, 5, 9, &shortStatus); },
       .Calls = {"GetStatus(3,5,9)", "Reset(3,5,1,0)"},
       .Wire = {Read(3, held), Cmd(3, {0x30}), Pause(100)}},
      {.Name = "the automatic reset of a poll",
       .Run = [&](TableSpy& d) { d.GetStatus(3, 5, 0, &status); },
       .Calls = {"GetStatus(3,5,0)", "Reset(3,5,1,0)"},
       .Wire = {Read(3, held), Cmd(3, {0x30}), Pause(100)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new stage for each case keeps traces apart. It is declared before the spy, so the port
    // outlives the driver that points to it.
    drvtest::Stage stage;
    fake::Dispatcher& port = stage.Port;
    // Answers by kind rather than by order: an exchange that allows a reply gets the 20 bytes, a
    // plain command gets the default answer. The cases can therefore make any number of exchanges
    // without a script.
    port.Responder = [&held](uint8_t, uint8_t, uint8_t ReplyMax) {
      return ReplyMax ? drvtest::Replies(held) : fake::Answer{};
    };
    TableSpy spy(nullptr, &port);
    c.Run(spy);
    EXPECT_EQ(spy.Calls, c.Calls);
    // Only exchanges and sleeps are kept, so handler and link-state calls need no listing. The
    // trace is read while the spy still lives, so nothing from its destruction is compared.
    EXPECT_EQ(port.Trace({fake::kExchangeLine, "Sleep"}), c.Wire);
  }
}

TEST(CommandsThroughTheTable, StopExReturnsWhatStopReturns) {
  drvtest::Stage stage;
  TableSpy spy(nullptr, &stage.Port);
  // Both values are tried, since a StopEx with a fixed result would pass with one of them.
  for (const bool result : {false, true}) {
    spy.StopResult = result;
    EXPECT_EQ(spy.StopEx(3, 0, 0, 1), result);
  }
}

} // namespace
