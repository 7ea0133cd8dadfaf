// The operations with little logic of their own: protocol name, link state, capabilities and
// the operations that do nothing.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "tests/support/CommandChecks.h"
#include "tests/support/DriverTest.h"

namespace {

using drvtest::DriverTest;

// Calls the driver's small operations directly and checks what they return, which fields they
// change and what reaches the port, whose trace stays empty for those that need no exchange. The
// forwarders are checked by recording their trace, clearing it and comparing it with the trace of
// the plain Start or Stop. Where the outcome of an exchange matters, its answer is pushed onto the
// port before the call that consumes it.
class SimpleOps : public DriverTest {};

TEST_F(SimpleOps, ProtocolNameIsAShortStringAndNothingMore) {
  constexpr auto kName = drvtest::msg::kProtocolName;
  static_assert(kName.Size == 24);
  uint8_t buf[256];
  // The fill makes a stray write visible: byte 0 takes the length, bytes 1 to 24 the text, and
  // bytes 25 to 255 must still be 0xFF, so not even a terminating zero may follow the text.
  std::memset(buf, 0xFF, sizeof buf);
  D.GetProtocolName(buf);
  EXPECT_EQ(buf[0], 24);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf + 1), 24), kName.str());
  for (std::size_t i = 25; i < sizeof buf; ++i) ASSERT_EQ(buf[i], 0xFF) << "byte " << i << " was written";
  EXPECT_TRUE(Port.Trace().empty());
}

TEST_F(SimpleOps, LinkStateAccessors) {
  D.SetLinkState(5, 0);
  EXPECT_EQ(D.GetLinkState(5), 0);
  // Channel 6 was not set and still reads 1, so storing 0 for channel 5 left its neighbour alone.
  EXPECT_EQ(D.GetLinkState(6), 1);
  D.SetLinkState(32, 255);
  EXPECT_EQ(D.GetLinkState(32), 255);
  EXPECT_EQ(D.LinkState[32].Get(), 255);
  D.LinkState[1].Set(7);
  EXPECT_EQ(D.GetLinkState(1), 7);
  EXPECT_TRUE(Port.Trace().empty());
}

TEST_F(SimpleOps, TheNextExchangeOverwritesAStoredLinkState) {
  D.SetLinkState(5, 0);
  fake::Answer a;
  // Start's exchange brings back link state 3, which replaces the 0 set by hand; a value stored
  // with SetLinkState lasts only until the channel's next exchange.
  a.LinkState = 3;
  Port.Push(a);
  D.Start(5, 0, 0);
  EXPECT_EQ(D.GetLinkState(5), 3);
}

TEST_F(SimpleOps, CapabilityTable) {
  struct Case {
    int32_t Kind;
    bool Known;
    int32_t Value = 0; // written only for a known kind
  };
  const Case cases[] = {
      {.Kind = 1, .Known = true, .Value = 1},
      {.Kind = 2, .Known = true},
      {.Kind = 3, .Known = true},
      {.Kind = 4, .Known = true, .Value = 1},
      {.Kind = 5, .Known = true, .Value = 1},
      {.Kind = 6, .Known = true, .Value = 1},
      {.Kind = 7, .Known = true, .Value = 100},
      {.Kind = 8, .Known = true, .Value = 1},
      {.Kind = 11, .Known = true},
      {.Kind = 12, .Known = true, .Value = 1},
      {.Kind = 0, .Known = false},
      {.Kind = 9, .Known = false},
      {.Kind = 10, .Known = false},
      {.Kind = 13, .Known = false},
      {.Kind = 100, .Known = false},
      {.Kind = -1, .Known = false},
      {.Kind = -7, .Known = false},
      {.Kind = INT_MIN, .Known = false},
      {.Kind = INT_MAX, .Known = false},
  };
  for (const auto& c : cases) {
    // The filler tells an output set to 0 from one left alone: kind 2 must turn it into 0, while
    // kind 9 must return false and leave 0x5A5A5A5A.
    int32_t value = 0x5A5A5A5A;
    EXPECT_EQ(D.GetCapability(c.Kind, &value), c.Known) << "kind " << c.Kind;
    EXPECT_EQ(value, c.Known ? c.Value : 0x5A5A5A5A) << "kind " << c.Kind;
  }
  EXPECT_TRUE(Port.Trace().empty());
}

TEST_F(SimpleOps, ForwardersActLikeStartAndStop) {
  D.Volume[3].Set(4.0);
  // The 99 has no counterpart in the Start call below, so equal traces show that it affects
  // neither the bytes nor the pauses.
  D.StartEx(3, 0, 7, 99);
  EXPECT_TRUE(D.Started[3].Get());
  EXPECT_EQ(D.Volume[3].Get(), 0.0);
  const auto startEx = Port.Trace();
  Port.ClearTrace();
  D.Start(3, 0, 7);
  EXPECT_EQ(Port.Trace(), startEx);

  Port.ClearTrace();
  D.StopEx(3, 0, 99, 1);
  const auto stopEx = Port.Trace();
  Port.ClearTrace();
  D.Stop(3, 0, 1);
  EXPECT_EQ(Port.Trace(), stopEx);

  // Their errors reach the host unchanged.
  Port.Push(drvtest::Fails());
  EXPECT_EQ(drvtest::SerialIOMessage([&] { D.StartEx(3, 0, 0, 0); }), drvtest::msg::kCantStart.str());
  Port.Push(drvtest::Fails());
  EXPECT_EQ(drvtest::SerialIOMessage([&] { D.StopEx(3, 0, 0, 1); }), drvtest::msg::kCantStop.str());
  EXPECT_THROW(D.StopEx(3, 300, 0, 1), ERangeError);
  // Two failed exchanges and a refused sub-channel have unwound through the driver by now; a lock
  // that one of them left held would show here.
  EXPECT_EQ(drvtest::HeldLocks(D), "");
}

TEST_F(SimpleOps, EmptyOperationsChangeNothing) {
  D.Volume[2].Set(1.25);
  D.Started[2].Set(true);
  D.Price[2].Set(45.6);
  // The snapshot is taken after non-default values are stored, so an operation that cleared these
  // fields would be noticed.
  const std::string before = drvtest::Fields(D);
  D.QueryOption(1);
  D.Reserved8(1, 2, 3, 4, 5, 6, 7);
  D.Reserved12(2, 3, 4);
  D.Reserved17(2, 3, 4);
  D.Reserved28(2, 3, 4, 5, 6);
  EXPECT_EQ(drvtest::Fields(D), before);
  EXPECT_TRUE(Port.Trace().empty());
  EXPECT_EQ(drvtest::HeldLocks(D), "");
}

// A channel outside 1..32 raises ERangeError and nothing changes.
TEST_F(SimpleOps, LinkStateOfAChannelOutOfRangeRaisesAndChangesNothing) {
  const drvtest::RangeCase cases[] = {
      {.Name = "SetLinkState channel 0", .Run = [](TestDriver& d) { d.SetLinkState(0, 1); }},
      {.Name = "SetLinkState channel 33", .Run = [](TestDriver& d) { d.SetLinkState(33, 1); }},
      {.Name = "GetLinkState channel 0", .Run = [](TestDriver& d) { d.GetLinkState(0); }},
      {.Name = "GetLinkState channel 33", .Run = [](TestDriver& d) { d.GetLinkState(33); }},
  };
  for (const drvtest::RangeCase& c : cases) drvtest::ExpectRefused(c);
}

} // namespace
