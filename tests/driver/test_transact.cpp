// One exchange through the host's dispatcher, and the reply handler that it installs.
#include <gtest/gtest.h>

#include <stdexcept>

#include "driver/LibraryState.h"
#include "sim/Replies.h"
#include "tests/support/DriverTest.h"

namespace {

using drvtest::Cmd;
using drvtest::DriverTest;
using drvtest::Lines;
using drvtest::Raised;
using drvtest::Rc;
namespace wire = sim::wire;

class Transact : public DriverTest {
protected:
  // As large as the longest reply that ReadReply allows; raising that limit means enlarging this
  // too.
  uint8_t Buf[255] = {};
  // Sends one byte and allows no reply: wait and maximum are 0. The byte is written on every call
  // because a reply lands in the same buffer and may have replaced it.
  int32_t Command(uint8_t Ch = 3, uint8_t Sub = 0) {
    Buf[0] = 0x30;
    return D.Transact(Ch, Sub, Buf, 1, 0, 0);
  }
  // Sends nothing, waits 50 and takes up to 255 bytes.
  int32_t ReadReply(uint8_t Ch = 3) { return D.Transact(Ch, 0, Buf, 0, 50, 255); }
};

struct TransactCase {
  const char* Name;
  fake::Answer Answer;
  // What the port answers to QueryErrorCode. It matters only where something raises: the case
  // returning 7 sets it to 5 and still expects 7.
  int32_t ErrorCode = 0;
  bool Read = false; // a read (wait 50, at most 255 bytes); else a command
  Lines Trace;
  int32_t Result = 0;
  uint8_t LinkState = 9; // LinkState[3] afterwards; it is 9 before
};

// An empty exception_ptr must not be rethrown, so without E the fake is told to throw an exception
// of its own.
fake::Answer Raising(std::exception_ptr E = {}) {
  fake::Answer a;
  if (E)
    a.Raise = E;
  else
    a.Throw = true;
  return a;
}

// With LinkThrows the exchange itself still returns Result, and the failure comes only from the
// link-state query after it.
fake::Answer Returning(int32_t Result, uint8_t Link, bool LinkThrows = false) {
  fake::Answer a;
  a.Result = Result;
  a.LinkState = Link;
  a.ThrowInLinkState = LinkThrows;
  return a;
}

TEST_F(Transact, CallOrdersResultsAndLinkState) {
  const wire::ReplyBytes reply = wire::StatusReply10(0x0C, 0, 0, 0);
  // The handler is installed before each exchange. When the exchange returns, the link state is
  // queried and stored; when it raises, the error code is queried instead and becomes the result,
  // and the link state stays. With a result of 7 and a raising link query the result is 11, the
  // error code, so the 7 is dropped.
  const TransactCase cases[] = {
      {.Name = "success",
       .Answer = Returning(0, 4),
       .Trace = {"SetReplyHandler(3)", Cmd(3, {0x30}), "QueryLinkState(3)"},
       .LinkState = 4},
      {.Name = "a non-zero result is returned as it is and the link state still taken",
       .Answer = Returning(7, 2),
       .ErrorCode = 5,
       .Trace = {"SetReplyHandler(3)", Cmd(3, {0x30}, Rc(7)), "QueryLinkState(3)"},
       .Result = 7,
       .LinkState = 2},
      {.Name = "a raising exchange gives the error code and keeps the link state",
       .Answer = Raising(),
       .ErrorCode = 6,
       .Trace = {"SetReplyHandler(3)", Cmd(3, {0x30}, Raised()), "QueryErrorCode(3)"},
       .Result = 6},
      {.Name = "an error code of 0 counts as success",
       .Answer = Raising(),
       .Trace = {"SetReplyHandler(3)", Cmd(3, {0x30}, Raised()), "QueryErrorCode(3)"}},
      {.Name = "the driver's own exceptions are caught too",
       .Answer = Raising(std::make_exception_ptr(ERangeError())),
       .ErrorCode = 8,
       .Trace = {"SetReplyHandler(3)", Cmd(3, {0x30}, Raised("Range check error")), "QueryErrorCode(3)"},
       .Result = 8},
      {.Name = "ESerialIO from the dispatcher",
       .Answer = Raising(std::make_exception_ptr(ESerialIO("port"))),
       .ErrorCode = 3,
       .Trace = {"SetReplyHandler(3)", Cmd(3, {0x30}, Raised("port")), "QueryErrorCode(3)"},
       .Result = 3},
      {.Name = "a raising link-state query gives the error code whatever the exchange returned",
       .Answer = Returning(7, 2, true),
       .ErrorCode = 11,
       .Trace = {"SetReplyHandler(3)", Cmd(3, {0x30}, Rc(7)), "QueryLinkState(3)", "QueryErrorCode(3)"},
       .Result = 11},
      {.Name = "a read reports the reply during the exchange",
       .Answer = drvtest::Replies(reply, 1),
       .Read = true,
       .Trace = {"SetReplyHandler(3)", drvtest::Read(3, reply), "ReportReplyState(3,1)", "QueryLinkState(3)"},
       .LinkState = 1},
      {.Name = "a read that gets nothing back calls no handler and returns the no-reply result",
       .Answer = fake::Answer{},
       .Read = true,
       .Trace = {"SetReplyHandler(3)", drvtest::ReadNothing(3, Rc(2)), "QueryLinkState(3)"},
       .Result = 2,
       .LinkState = 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Port.ClearTrace();
    // The scripted link states are 4, 2 and 1, so a 9 afterwards means that Transact did not write
    // the entry.
    D.LinkState[3].Set(9);
    Port.ErrorCode = c.ErrorCode;
    Port.Push(c.Answer);
    EXPECT_EQ(c.Read ? ReadReply() : Command(), c.Result);
    // The whole trace is compared, so a needless QueryErrorCode after a success would fail the
    // case as well.
    EXPECT_EQ(Port.Trace(), c.Trace);
    EXPECT_EQ(D.LinkState[3].Get(), c.LinkState);
  }
}

// The reply is written from the start of the buffer, over the command: Buf[0] goes out as A0 and
// comes back as 1. A caller that needs the command again must set it again.
TEST_F(Transact, SendsAndReceivesInTheOneBuffer) {
  Port.Push(drvtest::Replies({1, 2, 3, 4, 5, 6}));
  Buf[0] = 0xA0;
  ASSERT_EQ(D.Transact(3, 0, Buf, 1, 50, 255), 0);
  EXPECT_EQ(Port.Trace({fake::kExchangeLine}), (Lines{"ch03 > A0 wait=50 max=255"}));
  EXPECT_EQ(std::vector<uint8_t>(Buf, Buf + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(Transact, TheSubChannelChangesNothing) {
  Command(3, 0);
  const auto first = Port.Trace();
  Port.ClearTrace();
  Command(3, 200);
  EXPECT_EQ(Port.Trace(), first);
}

// Installing the handler and asking for the error code lie outside the guarded part, so what they
// raise reaches the caller instead of becoming a result. In the first half the trace ends at
// SetReplyHandler: no exchange is tried, and no answer has to be queued.
TEST_F(Transact, FailuresAroundTheGuardPassOn) {
  Port.ThrowInSetReplyHandler = true;
  EXPECT_THROW(Command(), std::runtime_error);
  EXPECT_EQ(Port.Trace(), (Lines{"SetReplyHandler(3)"}));

  // Has to be switched off again, or the second half would stop at the handler and never reach
  // QueryErrorCode.
  Port.ThrowInSetReplyHandler = false;
  Port.ThrowInQueryErrorCode = true;
  Port.ClearTrace();
  Port.Push(Raising());
  EXPECT_THROW(Command(), std::runtime_error);
  EXPECT_EQ(Port.Trace(), (Lines{"SetReplyHandler(3)", Cmd(3, {0x30}, Raised()), "QueryErrorCode(3)"}));
}

// The guard catches what derives from std::exception. An int passes through it, and the error code
// is not asked for.
TEST_F(Transact, AnExceptionNotFromTheStandardFamilyPassesOn) {
  Port.Push(Raising(std::make_exception_ptr(42)));
  EXPECT_THROW(Command(), int);
  EXPECT_EQ(Port.Trace({fake::kExchangeLine}), Lines{"ch03 > 30 raised"});
  EXPECT_EQ(Port.Trace({"QueryErrorCode"}), Lines{});
}

TEST_F(Transact, InstallsTheDriverAsTheReplyHandler) {
  Command();
  EXPECT_NE(Port.LastReplyHandler.Code, nullptr);
  // The handler gets its object back from a void*, which carries no type. The address must
  // therefore be that of the TVM30 part, which in a class with several bases may differ from the
  // address of the whole object.
  EXPECT_EQ(Port.LastReplyHandler.Data, static_cast<void*>(static_cast<TVM30*>(&D)));
}

struct AcceptCase {
  uint8_t Length;
  bool Accepted;
  uint8_t State; // the reply state reported
};

TEST_F(Transact, AcceptReplyRecordsTheLengthAndAcceptsFiveBytesOrMore) {
  // 4 and 5 are the two sides of the limit. Length 0 also makes the index of the last byte, Length
  // - 1, come out as -1.
  const AcceptCase cases[] = {
      {.Length = 0, .Accepted = false, .State = 3}, {.Length = 1, .Accepted = false, .State = 3},
      {.Length = 4, .Accepted = false, .State = 3}, {.Length = 5, .Accepted = true, .State = 1},
      {.Length = 8, .Accepted = true, .State = 1},  {.Length = 255, .Accepted = true, .State = 1}};
  uint8_t bytes[255] = {};
  for (const auto& c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.Length));
    // Called directly and through the installed function pointer, the result, the recorded length
    // and the report must be the same.
    for (const bool throughTheHandler : {false, true}) {
      Port.ClearTrace();
      // No case has length 77, so the check below sees a missing write even for length 0.
      vesk::ReplyLen[6].Set(77);
      uint8_t length = c.Length;
      bool accepted = false;
      if (throughTheHandler) {
        Command();
        // Command is needed to install the handler, but its own trace entries must not count as
        // the handler's.
        Port.ClearTrace();
        accepted = Port.LastReplyHandler.Code(Port.LastReplyHandler.Data, 6, bytes, c.Length - 1, &length, 123);
      } else {
        accepted = D.AcceptReply(6, bytes, c.Length - 1, length, 0);
      }
      EXPECT_EQ(accepted, c.Accepted);
      EXPECT_EQ(length, c.Length);
      // The length is recorded for refused replies too, so an entry here does not mean that the
      // reply was accepted.
      EXPECT_EQ(vesk::ReplyLen[6].Get(), c.Length);
      EXPECT_EQ(Port.Trace(), (Lines{"ReportReplyState(6," + std::to_string(c.State) + ")"}));
    }
  }
}

TEST_F(Transact, AcceptReplyRejectsAChannelOutsideTheRange) {
  uint8_t bytes[8] = {};
  // Marks every valid entry, so that a refused channel that changed any of them would show in the
  // loop at the end.
  for (int ch = 1; ch <= 32; ++ch) vesk::ReplyLen[ch].Set(77);
  for (const uint8_t ch : {uint8_t{0}, uint8_t{33}, uint8_t{255}}) {
    uint8_t length = 8;
    EXPECT_THROW(D.AcceptReply(ch, bytes, 7, length, 0), ERangeError) << int(ch);
  }
  for (int ch = 1; ch <= 32; ++ch) EXPECT_EQ(vesk::ReplyLen[ch].Get(), 77);
  // The refusal comes before the report as well: the dispatcher hears nothing of such a channel.
  EXPECT_TRUE(Port.Trace().empty());
}

} // namespace
