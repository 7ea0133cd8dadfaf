// The totalizer read: reset, request, read and reset on the wire, only an 8-byte reply taken for
// the counter, what each failing exchange raises and leaves in the outputs, and the arguments it
// refuses.
#include <gtest/gtest.h>

#include "sim/Replies.h"
#include "tests/support/CommandChecks.h"

namespace drvtest {
namespace {

// Adds nothing to DriverTest; TEST_F takes the suite name from the fixture class, so the class
// exists to give these tests a name of their own.
class ReadTotalizer : public DriverTest {};

const sim::wire::ReplyBytes kCounter = sim::wire::CounterReply(12345678); // 123456.78

TEST_F(ReadTotalizer, WireAndPauses) {
  // The script covers the opening reset, the request and the read. The closing reset is a fourth
  // exchange with no scripted answer left, and it is expected to succeed on the port's default.
  const WireCase cases[] = {
      {.Name = "ReadTotalizer",
       .Setup =
           [](TestDriver& d) {
             // The driver holds its port as the dispatcher interface, which has no Script. The
             // cast is valid only while the driver under test runs on a fake::Dispatcher.
             static_cast<fake::Dispatcher*>(d.Port)->Script({fake::Answer{}, fake::Answer{}, Replies(kCounter)});
           },
       .Run =
           [](TestDriver& d) {
             double total = 0, second = 0;
             d.ReadTotalizer(3, 0, 0, &total, &second, 0, 0);
           },
       .Expected = {Cmd(3, {0x30}), Pause(100), Cmd(3, {0xA0}), Pause(50), Read(3, kCounter), Cmd(3, {0x30}),
                    Pause(100)}},
  };
  for (const WireCase& c : cases) ExpectWire(c);
}

// Only an 8-byte reply is a counter; any other length is a failed read, not a counter of 0.
TEST_F(ReadTotalizer, DecodesOnlyAnEightByteReply) {
  struct Case {
    const char* Name;
    std::vector<uint8_t> Reply;
    double Total; // -1: the read fails
  };
  // The last four bytes carry two digits each, and the total is in hundredths: 12 34 56 78 gives
  // 12345678 / 100 = 123456.78, with the leading 0xFF bytes left out. A nibble above 9 keeps its
  // value in its decimal place, so 0x1A is 1 * 10 + 10 = 20, or 0.20. The 11-byte reply starts
  // with the same kind of digits and fails by its length alone.
  const Case cases[] = {
      {.Name = "8 bytes", .Reply = {0xFF, 0xFF, 0xFF, 0x00, 0x12, 0x34, 0x56, 0x78}, .Total = 123456.78},
      {.Name = "8 bytes, nibbles above 9 count as they are",
       .Reply = {0, 0, 0, 0x00, 0x00, 0x00, 0x00, 0x1A},
       .Total = 0.2},
      {.Name = "11 bytes", .Reply = {0, 0, 0, 0x00, 0x12, 0x34, 0x56, 0x78, 0, 0, 0}, .Total = -1},
      {.Name = "7 bytes", .Reply = {0, 0, 0, 0x00, 0x12, 0x34, 0x56}, .Total = -1},
      {.Name = "255 bytes", .Reply = std::vector<uint8_t>(255, 0x11), .Total = -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Port.ClearTrace();
    Port.Script({fake::Answer{}, fake::Answer{}, Replies(c.Reply)});
    // Starting from -1 makes the zeros checked below prove that the call wrote both outputs, even
    // when it raised.
    double total = -1, second = -1;
    if (c.Total < 0) {
      // The inner catch checks the message and throws again; without the rethrow EXPECT_THROW
      // would see no exception and fail.
      EXPECT_THROW(
          try { D.ReadTotalizer(3, 0, 0, &total, &second, 0, 0); } catch (const ESerialIO& e) {
            EXPECT_EQ(e.Message, msg::kCantReadCounter.str());
            throw;
          },
          ESerialIO);
    } else {
      D.ReadTotalizer(3, 0, 0, &total, &second, 0, 0);
    }
    // A failed read leaves 0, not the -1 from before the call. The comparison is exact, so the
    // driver's arithmetic must reach the same double as the literal.
    EXPECT_EQ(total, c.Total < 0 ? 0.0 : c.Total);
    EXPECT_EQ(second, 0.0);
    // The opening reset sends the same byte, so it is the last command that has to be looked at.
    // It must be 0x30 after a refused reply too.
    EXPECT_EQ(Port.Sent().back(), (std::vector<uint8_t>{0x30})) << "the closing reset is sent";
  }
}

// Kept outside ReadTotals because the Check functions look at them after the exception has left
// it, when locals would be gone.
double gTotal, gSecond;
void ReadTotals(TestDriver& d) {
  // Set anew on each run, so that values left by an earlier case cannot pass. Afterwards -1 means
  // not touched and 0 means cleared before the failure.
  gTotal = -1;
  gSecond = -1;
  d.ReadTotalizer(3, 0, 0, &gTotal, &gSecond, 0, 0);
}

TEST_F(ReadTotalizer, FailedExchanges) {
  const auto [ok, bad, raises] = FailureAnswers();
  // The cases fail one exchange further on each time. A failing first reset ends the call at once,
  // with no closing reset. From the request on, a failure skips the remaining steps but still
  // sends the closing reset; a failed request therefore shows neither Pause(50) nor a read. If
  // that reset fails as well, its message replaces the counter's.
  const FailCase cases[] = {
      {.Name = "ReadTotalizer, the first reset failing",
       .Script = {bad},
       .Run = ReadTotals,
       .Message = msg::kCantReset.str(),
       .Wire = {Cmd(3, {0x30}, Rc(1))},
       .Check =
           [](TestDriver&) {
             EXPECT_EQ(gTotal, -1.0) << "the outputs are not touched";
             EXPECT_EQ(gSecond, -1.0);
           }},
      {.Name = "ReadTotalizer, the request failing",
       .Script = {ok, bad},
       .Run = ReadTotals,
       .Message = msg::kCantReadCounter.str(),
       .Wire = {Cmd(3, {0x30}), Pause(100), Cmd(3, {0xA0}, Rc(1)), Cmd(3, {0x30}), Pause(100)},
       .Check =
           [](TestDriver&) {
             // Unlike after a failed first reset, the outputs are already cleared here: that
             // happens between the first reset's success and the request's failure.
             EXPECT_EQ(gTotal, 0.0);
             EXPECT_EQ(gSecond, 0.0);
           }},
      {.Name = "ReadTotalizer, the read failing",
       .Script = {ok, ok, raises},
       .Run = ReadTotals,
       .Message = msg::kCantReadCounter.str(),
       .Wire = {Cmd(3, {0x30}), Pause(100), Cmd(3, {0xA0}), Pause(50), ReadNothing(3, Raised()), Cmd(3, {0x30}),
                Pause(100)},
       .Check = [](TestDriver&) { EXPECT_EQ(gTotal, 0.0); }},
      {.Name = "ReadTotalizer, the closing reset failing",
       .Script = {ok, ok, Replies(kCounter), bad},
       .Run = ReadTotals,
       .Message = msg::kCantReset.str(),
       .Wire = {Cmd(3, {0x30}), Pause(100), Cmd(3, {0xA0}), Pause(50), Read(3, kCounter), Cmd(3, {0x30}, Rc(1))}},
      {.Name = "ReadTotalizer, the request and the closing reset failing: the reset's error wins",
       .Script = {ok, bad, bad},
       .Run = ReadTotals,
       .Message = msg::kCantReset.str(),
       .Wire = {Cmd(3, {0x30}), Pause(100), Cmd(3, {0xA0}, Rc(1)), Cmd(3, {0x30}, Rc(1))}},
  };
  for (const FailCase& c : cases) ExpectFailure(c);
}

// Channels run from 1 to 32, so 0 and 33 are the nearest values outside, and 256 is the first
// sub-channel that does not fit a byte.
TEST_F(ReadTotalizer, OutOfRangeArgumentsRaiseAndSendNothing) {
  double a = 5, b = 6;
  const RangeCase cases[] = {
      {.Name = "ReadTotalizer channel 0", .Run = [&](TestDriver& d) { d.ReadTotalizer(0, 0, 0, &a, &b, 0, 0); }},
      {.Name = "ReadTotalizer channel 33", .Run = [&](TestDriver& d) { d.ReadTotalizer(33, 0, 0, &a, &b, 0, 0); }},
      {.Name = "ReadTotalizer sub-channel 256",
       .Run = [&](TestDriver& d) { d.ReadTotalizer(3, 256, 0, &a, &b, 0, 0); },
       .ClearsStarted = true},
  };
  for (const RangeCase& c : cases) ExpectRefused(c, a, b);
}

} // namespace
} // namespace drvtest
