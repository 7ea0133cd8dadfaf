// The three checks that every command group's tests run over their case tables: what an
// operation puts on the wire and when it pauses (always under the channel's lock), what it raises
// and changes when one of its exchanges fails, and that an argument out of range is refused
// before anything happens.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/DriverTest.h"

namespace drvtest {

using Op = std::function<void(TestDriver&)>;

// Exchanges, pauses and the line setup, in order.
inline Lines WireAndLine(const fake::Dispatcher& Port) {
  return Port.Trace({fake::kExchangeLine, "Sleep", "SetLineSetupHandler", "ConfigureLine"});
}

// The line setup of channel 3, as the trace shows it.
inline const std::string kLineHandler3 = "SetLineSetupHandler(3)";
inline const std::string kLineSetup3 = "ConfigureLine(3,67,0x01001E00)";

// Channel 3 made dirty: figures non-zero, started, limits, price and mode set.
inline void Dirty(TestDriver& D) {
  D.Volume[3].Set(1.5);
  D.AvgVolume[3].Set(2.5);
  D.Money[3].Set(3.5);
  D.Started[3].Set(true);
  D.VolumeLimit[3].Set(7.0);
  D.MoneyLimit[3].Set(8.0);
  D.Price[3].Set(9.5);
  D.Mode[3].Set(1);
}

// An operation that succeeds: its exchanges, pauses and line setup, on a fresh rig.
struct WireCase {
  const char* Name;
  int Ch = 3;    // the channel whose lock every pause must be taken under
  Op Setup = {}; // may be empty
  Op Run;
  Lines Expected;
};

inline void ExpectWire(const WireCase& C) {
  SCOPED_TRACE(C.Name);
  Rig r;
  if (C.Setup) C.Setup(r.D);
  std::vector<std::string> pausesOutsideTheLock;
  r.Port.DuringPause = [&](uint32_t Ms) {
    if (LockFreeElsewhere(r.D, C.Ch)) pausesOutsideTheLock.push_back(Pause(static_cast<int>(Ms)));
  };
  EXPECT_NO_THROW(C.Run(r.D));
  EXPECT_EQ(WireAndLine(r.Port), C.Expected);
  EXPECT_EQ(pausesOutsideTheLock, Lines{}) << "pauses taken without the channel's lock";
  EXPECT_EQ(HeldLocks(r.D), "");
  r.Port.DuringPause = nullptr;
}

// An operation whose exchanges answer from Script on a dirty channel 3 (later exchanges succeed):
// the message it raises, the wire, and the state afterwards.
struct FailCase {
  const char* Name;
  std::vector<fake::Answer> Script;
  Op Run;
  std::string Message; // the ESerialIO expected; empty: nothing raised
  Lines Wire;
  Op Check = {}; // the state afterwards (may be empty)
};

// The answers a failure script is made of: a success, a failing result, a raising exchange.
struct FailureAnswers {
  fake::Answer Ok;
  fake::Answer Bad = Fails(1);
  fake::Answer Raises = [] {
    fake::Answer a;
    a.Throw = true;
    return a;
  }();
};

inline void ExpectFailure(const FailCase& C) {
  SCOPED_TRACE(C.Name);
  Rig r;
  Dirty(r.D);
  r.Port.ErrorCode = 4;
  r.Port.Script(C.Script);
  if (C.Message.empty()) {
    EXPECT_NO_THROW(C.Run(r.D));
  } else {
    EXPECT_EQ(SerialIOMessage([&] { C.Run(r.D); }), C.Message);
  }
  EXPECT_EQ(WireAndLine(r.Port), C.Wire);
  if (C.Check) C.Check(r.D);
  EXPECT_EQ(HeldLocks(r.D), "") << "a lock stayed taken";
}

// An argument out of range on a dirty channel 3: ERangeError, and nothing reaches the dispatcher
// and nothing changes.
struct RangeCase {
  const char* Name;
  Op Run;
  bool ClearsStarted = false; // a reset that holds the lock clears the flag on every path
};

// A and B are the outputs the cases write through, which must keep their values (5 and 6).
inline void ExpectRefused(const RangeCase& C, double& A, double& B) {
  SCOPED_TRACE(C.Name);
  Rig r;
  Dirty(r.D);
  A = 5;
  B = 6;
  const std::string before = Fields(r.D);
  EXPECT_THROW(C.Run(r.D), ERangeError);
  EXPECT_EQ(r.Port.Trace(), Lines{}) << "the dispatcher was called";
  if (C.ClearsStarted) {
    EXPECT_FALSE(r.D.Started[3].Get());
    r.D.Started[3].Set(true);
  }
  EXPECT_EQ(Fields(r.D), before);
  EXPECT_EQ(A, 5.0) << "an output was written";
  EXPECT_EQ(B, 6.0) << "an output was written";
  EXPECT_EQ(r.Box.Read(), "") << "the mode file was written";
  EXPECT_EQ(HeldLocks(r.D), "");
}

inline void ExpectRefused(const RangeCase& C) {
  double a = 0, b = 0;
  ExpectRefused(C, a, b);
}

} // namespace drvtest
