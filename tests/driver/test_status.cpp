// The status poll: the host status code of every dispenser state, the trailer code, the
// auxiliary reading, the record bytes the poll writes and those it leaves alone, the hold rule
// with its automatic reset, and the two wrappers.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "driver/LibraryState.h"
#include "sim/Replies.h"
#include "tests/support/CommandChecks.h"
#include "tests/support/DriverTest.h"

namespace {

using drvtest::Cmd;
using drvtest::DriverTest;
using drvtest::Lines;
using drvtest::Patched;
using drvtest::Pause;
using drvtest::Read;
using drvtest::Resized;
using Bytes = std::vector<uint8_t>;
namespace wire = sim::wire;

constexpr uint8_t kPattern = 0xA5; // what the caller's record holds before the poll
constexpr int kCh = 5;

// The record a poll that got past the link-state test returns: the caller's bytes everywhere
// but 0, 1, 14, 15, 16-19 and 20.
std::string Record(int Code, int Trailer, float Limit = 0.0f) {
  uint8_t r[32];
  std::memset(r, kPattern, sizeof r);
  r[0] = static_cast<uint8_t>(Code);
  r[1] = static_cast<uint8_t>(Trailer);
  r[14] = static_cast<uint8_t>(Code & 7);
  r[15] = 1;
  std::memcpy(r + 16, &Limit, 4);
  r[20] = 0;
  return fake::Hex(r, sizeof r);
}

// The record of a poll ended by the link-state test: only bytes 0, 15 and 16-19.
std::string EarlyRecord() {
  uint8_t r[32];
  std::memset(r, kPattern, sizeof r);
  r[0] = 0xC0;
  r[15] = 1;
  const float zero = 0.0f;
  std::memcpy(r + 16, &zero, 4);
  return fake::Hex(r, sizeof r);
}

fake::Answer Reply(Bytes B, int Length = -1, uint8_t Link = 1) {
  fake::Answer a;
  a.Reply = std::move(B);
  a.Length = Length;
  a.LinkState = Link;
  return a;
}

// A reply of a length no layout has, with the state byte and the trailer byte (the last) given.
Bytes WithTrailer(std::size_t Length, uint8_t State, uint8_t Trailer) {
  Bytes b = fake::OddReply(Length, State);
  b[Length - 1] = Trailer;
  return b;
}

class Status : public DriverTest {
protected:
  // Polls the channel; the record starts as the caller's pattern.
  std::string Poll(const fake::Answer& A, uint8_t Sub = 0) {
    Port.Push(A);
    DispenserStatus s;
    std::memset(&s, kPattern, sizeof s);
    D.GetStatus(kCh, Sub, 0, &s);
    return fake::Hex(reinterpret_cast<const uint8_t*>(&s), sizeof s);
  }
  // The poll raises ERangeError.
  void PollFailsRange(const fake::Answer& A) {
    Port.Push(A);
    DispenserStatus s;
    EXPECT_THROW(D.GetStatus(kCh, 0, 0, &s), ERangeError);
  }
  Lines PollWire() const { return Wire(); }
};

TEST_F(Status, CodeOfEveryStateNibble) {
  // Nothing is decoded from a 20-byte reply; 5 litres dispensed on a channel not started keep
  // the hold states at 0xD1 without a reset.
  const int byNibble[16] = {0xC0, -1, 0xE1, 0xE1, -1, -1, -1, -1, 0xD1, -1, 0xD1, 0xD1, 0xD9, -1, 0xD9, 0xD9};
  for (const int high : {0x00, 0x40, 0x90, 0xF0}) {
    for (int n = 0; n < 16; ++n) {
      const auto state = static_cast<uint8_t>(high | n);
      SCOPED_TRACE("state " + std::to_string(state));
      Port.ClearTrace();
      D.Volume[kCh].Set(5.0);
      const int code = byNibble[n] < 0 ? state : byNibble[n];
      const Bytes reply = WithTrailer(20, state, 0);
      EXPECT_EQ(Poll(Reply(reply)), Record(code, 0));
      EXPECT_EQ(PollWire(), (Lines{Read(kCh, reply)}));
      EXPECT_EQ(D.Volume[kCh].Get(), 5.0);
      EXPECT_EQ(D.HoldCount[kCh].Get(), 0);
    }
  }
}

TEST_F(Status, TrailerCodes) {
  struct Case {
    uint8_t Trailer;
    int Code; // -1: the poll fails with a range error
  };
  const Case cases[] = {{.Trailer = 0, .Code = 0},       {.Trailer = 1, .Code = 0},      {.Trailer = 2, .Code = 0x42},
                        {.Trailer = 0x40, .Code = 0x80}, {.Trailer = 191, .Code = 0xFF}, {.Trailer = 192, .Code = -1},
                        {.Trailer = 255, .Code = -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE("trailer byte " + std::to_string(c.Trailer));
    const auto answer = Reply(WithTrailer(20, 0x01, c.Trailer));
    if (c.Code < 0) {
      PollFailsRange(answer);
    } else {
      EXPECT_EQ(Poll(answer), Record(0x01, c.Code));
    }
  }
  EXPECT_EQ(drvtest::HeldLocks(D), "");
}

// The trailer byte's place by reply length, from a reply whose byte i is i + 2.
TEST_F(Status, TrailerByteOfEachReplyLength) {
  Bytes numbered(40);
  for (std::size_t i = 0; i < numbered.size(); ++i) numbered[i] = static_cast<uint8_t>(i + 2);
  numbered[1] = 0x01; // state 1: no figures
  struct Case {
    int Length;
    int Trailer; // -1: range error
  };
  const Case cases[] = {
      {.Length = 0, .Trailer = -1},         {.Length = 1, .Trailer = 0x40 + 2},
      {.Length = 2, .Trailer = 0},          {.Length = 5, .Trailer = 0x40 + 6},
      {.Length = 9, .Trailer = 0x40 + 10},  {.Length = 10, .Trailer = 0x40 + 11},
      {.Length = 11, .Trailer = 0x40 + 10}, {.Length = 12, .Trailer = 0x40 + 10},
      {.Length = 13, .Trailer = 0x40 + 14}, {.Length = 14, .Trailer = 0x40 + 15},
      {.Length = 30, .Trailer = 0x40 + 31}, {.Length = 31, .Trailer = 0x40 + 32}, // the 31st byte of the receive area
      {.Length = 32, .Trailer = -1},        {.Length = 255, .Trailer = -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.Length));
    const auto answer = Reply(numbered, c.Length);
    if (c.Trailer < 0) {
      PollFailsRange(answer);
    } else {
      EXPECT_EQ(Poll(answer), Record(0x01, c.Trailer));
    }
    EXPECT_EQ(D.AuxReading[kCh].Get(), -1.0);
  }
  EXPECT_EQ(drvtest::HeldLocks(D), "");
}

TEST_F(Status, AFullReceiveAreaFitsTheDriversBuffer) {
  PollFailsRange(Reply(Bytes(255, 0x33)));
  EXPECT_EQ(drvtest::HeldLocks(D), "");
}

// A range error from the trailer comes after the state mapping, its reset included.
TEST_F(Status, RangeErrorsComeAfterTheAutomaticReset) {
  struct Case {
    const char* Name;
    fake::Answer Answer;
    Bytes Handed; // what the reply handler is given
  };
  const Bytes long40 = fake::OddReply(40, 0x0A);
  const Bytes trailer192 = WithTrailer(20, 0x0B, 192);
  const Case cases[] = {
      {.Name = "length 0", .Answer = Reply(fake::OddReply(20, 0x08), 0), .Handed = {}},
      {.Name = "length 32", .Answer = Reply(long40, 32), .Handed = Bytes(long40.begin(), long40.begin() + 32)},
      {.Name = "trailer byte 192", .Answer = Reply(trailer192), .Handed = trailer192},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Port.ClearTrace();
    D.Started[kCh].Set(true);
    PollFailsRange(c.Answer);
    EXPECT_EQ(PollWire(), (Lines{Read(kCh, c.Handed), Cmd(kCh, {0x30}), Pause(100)}));
    EXPECT_FALSE(D.Started[kCh].Get());
    EXPECT_EQ(drvtest::HeldLocks(D), "");
  }
}

TEST_F(Status, ALinkStateOtherThanOneEndsThePollEarly) {
  // This reply would reset the dispenser and carry figures (10.00 l) and a trailer if it were read.
  const Bytes reply = wire::StatusReply10(0x08, 0, 1000, 0x05);
  for (const uint8_t link : {uint8_t{0}, uint8_t{2}, uint8_t{255}}) {
    SCOPED_TRACE("link state " + std::to_string(link));
    Port.ClearTrace();
    D.HoldCount[kCh].Set(3);
    D.Started[kCh].Set(true);
    const std::string before = drvtest::Fields(D);
    EXPECT_EQ(Poll(Reply(reply, -1, link)), EarlyRecord());
    EXPECT_EQ(PollWire(), (Lines{Read(kCh, reply)}));
    D.LinkState[kCh].Set(1); // the only field the poll changed
    EXPECT_EQ(drvtest::Fields(D), before);
  }
}

TEST_F(Status, AuxiliaryReading) {
  struct Case {
    const char* Name;
    Bytes Reply;                   // state 0x01, trailer byte 0x02 where the layout has one
    std::optional<double> Reading; // nothing: unchanged
    int Trailer;
  };
  const Case cases[] = {
      {.Name = "11 bytes, flag in byte 6",
       .Reply = wire::AuxReply11(0x01, 745, 0x02),
       .Reading = 0.745,
       .Trailer = 0x42},
      {.Name = "12 bytes, flag in byte 7",
       .Reply = wire::AuxReply12(0x01, 745, 0x02),
       .Reading = 0.745,
       .Trailer = 0x42},
      {.Name = "the high nibble of byte 9 is not a digit",
       .Reply = Patched(wire::AuxReply11(0x01, 321, 0x02), {{6, 0x1F}, {9, 0xF3}}),
       .Reading = 0.321,
       .Trailer = 0x42},
      {.Name = "nibbles above 9 count as they are",
       .Reply = Patched(wire::AuxReply11(0x01, 0, 0x02), {{9, 0x0F}, {10, 0xFF}}),
       .Reading = 1.665,
       .Trailer = 0x42},
      {.Name = "a zero reading",
       .Reply = Patched(wire::AuxReply12(0x01, 0, 0x02), {{7, 0xF0}}),
       .Reading = 0.0,
       .Trailer = 0x42},
      {.Name = "11 bytes without the flag",
       .Reply = Patched(wire::AuxReply11(0x01, 745, 0x02), {{6, 0xEF}, {7, 0x10}}),
       .Reading = std::nullopt,
       .Trailer = 0x42},
      {.Name = "12 bytes with the flag only in byte 6",
       .Reply = Patched(wire::AuxReply12(0x01, 745, 0x02), {{6, 0x10}, {7, 0x00}}),
       .Reading = std::nullopt,
       .Trailer = 0x42},
      {.Name = "10 bytes carry none",
       .Reply = Resized(wire::AuxReply11(0x01, 700, 0x02), 10),
       .Reading = std::nullopt,
       .Trailer = 0x47},
      {.Name = "13 bytes carry none",
       .Reply = Resized(Patched(wire::AuxReply12(0x01, 745, 0x02), {{6, 0x10}}), 13),
       .Reading = std::nullopt,
       .Trailer = 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    D.AuxReading[kCh].Set(-1.0);
    EXPECT_EQ(Poll(Reply(c.Reply)), Record(0x01, c.Trailer));
    if (c.Reading) {
      EXPECT_DOUBLE_EQ(D.AuxReading[kCh].Get(), *c.Reading);
    } else {
      EXPECT_EQ(D.AuxReading[kCh].Get(), -1.0);
    }
    EXPECT_EQ(D.GetAuxReading(kCh, 0, 0), D.AuxReading[kCh].Get());
  }
}

// Bytes beyond the reply never come from an earlier poll.
TEST_F(Status, EachPollStartsFromAZeroedReceiveArea) {
  EXPECT_EQ(Poll(Reply(Bytes(30, 0x33))), Record(0xE1, 0x73));
  // Two bytes arrive, the dispatcher reports 10: the eight others read as zero.
  EXPECT_EQ(Poll(Reply({0x00, 0x0C}, 10)), Record(0xD9, 0));
  EXPECT_EQ(D.Volume[kCh].Get(), 0.0);
}

TEST_F(Status, FiguresOfTheStatesThatCarryThem) {
  // 10 bytes, state 0x0C: spare 0, volume 5.25, trailer 02.
  const Bytes filling10 = wire::StatusReply10(0x0C, 0, 525, 0x02);
  D.Price[kCh].Set(45.60);
  EXPECT_EQ(Poll(Reply(filling10)), Record(0xD9, 0x42));
  EXPECT_EQ(D.Volume[kCh].Get(), 5.25);
  EXPECT_EQ(D.Money[kCh].Get(), 239.40);

  // The same digits in a state without figures, or in a reply of another length, change nothing.
  D.Volume[kCh].Set(1.0);
  Bytes passThrough = filling10;
  passThrough[1] = 0x41;
  EXPECT_EQ(Poll(Reply(passThrough)), Record(0x41, 0x42));
  Bytes idle = filling10;
  idle[1] = 0x03;
  EXPECT_EQ(Poll(Reply(idle)), Record(0xE1, 0x42));
  Bytes longer = filling10;
  longer.resize(13, 0);
  longer[1] = 0x02;
  EXPECT_EQ(Poll(Reply(longer)), Record(0xE1, 0));
  Bytes eleven = filling10;
  eleven.push_back(0);
  EXPECT_EQ(Poll(Reply(eleven)), Record(0xD9, 0x25 + 0x40)); // trailer from byte 8
  EXPECT_EQ(D.Volume[kCh].Get(), 1.0);

  // 13 bytes, state 0x0E: limit 20.00, spare, volume 5.25; the limit is reported.
  const Bytes filling13 = wire::StatusReply13(0x0E, 2000, 23940, 525, 0x00);
  D.Volume[kCh].Set(0.0);
  EXPECT_EQ(Poll(Reply(filling13)), Record(0xD9, 0, 20.0f));
  EXPECT_EQ(D.Volume[kCh].Get(), 5.25);
}

// ---------------------------------------------------------------------------------------------
// The hold rule.

// The channel's state before a poll of a 20-byte reply in State, and the code, count and reset
// that the hold rule gives.
struct HoldCase {
  const char* Name;
  uint8_t State = 0x08;
  bool Started = false;
  double VolumeLimit = 0;
  double MoneyLimit = 0;
  double Volume = 0;
  double Money = 0;
  int32_t HoldBefore = 0;
  int Code;
  int32_t HoldAfter = 0;
  bool Resets = false;
};

// The state before a poll, the poll of a 20-byte reply in the case's state, and what the hold
// rule made of it: the code, the count and the automatic reset (which clears the figures).
class HoldRule : public Status {
protected:
  void ExpectHold(const HoldCase& C) {
    SCOPED_TRACE(C.Name);
    Port.ClearTrace();
    D.Started[kCh].Set(C.Started);
    D.VolumeLimit[kCh].Set(C.VolumeLimit);
    D.MoneyLimit[kCh].Set(C.MoneyLimit);
    D.Volume[kCh].Set(C.Volume);
    D.Money[kCh].Set(C.Money);
    D.HoldCount[kCh].Set(C.HoldBefore);
    const Bytes reply = WithTrailer(20, C.State, 0);
    EXPECT_EQ(Poll(Reply(reply)), Record(C.Code, 0));
    EXPECT_EQ(D.HoldCount[kCh].Get(), C.HoldAfter);
    if (C.Resets) {
      EXPECT_EQ(PollWire(), (Lines{Read(kCh, reply), Cmd(kCh, {0x30}), Pause(100)}));
      EXPECT_FALSE(D.Started[kCh].Get());
      EXPECT_EQ(D.Volume[kCh].Get(), 0.0);
      EXPECT_EQ(D.Money[kCh].Get(), 0.0);
    } else {
      EXPECT_EQ(PollWire(), (Lines{Read(kCh, reply)}));
      EXPECT_EQ(D.Started[kCh].Get(), C.Started);
      EXPECT_EQ(D.Volume[kCh].Get(), C.Volume);
    }
  }
};

TEST_F(HoldRule, LeavesAChannelNotStartedAtD1WithoutCounting) {
  const HoldCase cases[] = {
      {.Name = "not started, 5 litres", .Volume = 5.0, .Code = 0xD1},
      {.Name = "not started, exactly 0.01", .Volume = 0.01, .HoldBefore = 4, .Code = 0xD1, .HoldAfter = 4},
      {.Name = "high nibble set", .State = 0x88, .Volume = 5.0, .Code = 0xD1},
  };
  for (const HoldCase& c : cases) ExpectHold(c);
}

TEST_F(HoldRule, CountsAReachedPresetAndResetsAbove70) {
  const HoldCase cases[] = {
      {.Name = "preset reached counts",
       .Started = true,
       .VolumeLimit = 10.0,
       .Volume = 10.0,
       .Money = 456.0,
       .Code = 0xC0,
       .HoldAfter = 1},
      {.Name = "state 10 counts as well",
       .State = 0x0A,
       .Started = true,
       .VolumeLimit = 10.0,
       .Volume = 10.5,
       .Money = 478.8,
       .HoldBefore = 9,
       .Code = 0xC0,
       .HoldAfter = 10},
      {.Name = "state 11 counts as well",
       .State = 0x0B,
       .Started = true,
       .VolumeLimit = 10.0,
       .Volume = 10.5,
       .Money = 478.8,
       .HoldBefore = 9,
       .Code = 0xC0,
       .HoldAfter = 10},
      {.Name = "at 70 the count still rises",
       .Started = true,
       .VolumeLimit = 10.0,
       .Volume = 10.0,
       .Money = 456.0,
       .HoldBefore = 70,
       .Code = 0xC0,
       .HoldAfter = 71},
      {.Name = "above 70 the dispenser is reset",
       .Started = true,
       .VolumeLimit = 10.0,
       .Volume = 10.0,
       .Money = 456.0,
       .HoldBefore = 71,
       .Code = 0xC0,
       .Resets = true},
      {.Name = "a count far above 70 resets too",
       .Started = true,
       .VolumeLimit = 10.0,
       .Volume = 10.0,
       .Money = 456.0,
       .HoldBefore = 1000,
       .Code = 0xC0,
       .Resets = true},
  };
  for (const HoldCase& c : cases) ExpectHold(c);
}

TEST_F(HoldRule, JudgesThePresetAtExtendedPrecision) {
  const HoldCase cases[] = {
      {.Name = "9.99 of 10 is reached at extended precision",
       .Started = true,
       .VolumeLimit = 10.0,
       .Volume = 9.99,
       .Money = 455.54,
       .Code = 0xC0,
       .HoldAfter = 1},
      {.Name = "9.98 of 10 is not reached",
       .Started = true,
       .VolumeLimit = 10.0,
       .Volume = 9.98,
       .Money = 455.09,
       .Code = 0xD1},
      {.Name = "a money preset reached",
       .Started = true,
       .MoneyLimit = 456.0,
       .Volume = 10.0,
       .Money = 456.0,
       .Code = 0xC0,
       .HoldAfter = 1},
      {.Name = "455.98 of 456 is reached at extended precision",
       .Started = true,
       .MoneyLimit = 456.0,
       .Volume = 9.99,
       .Money = 455.98,
       .HoldBefore = 2,
       .Code = 0xC0,
       .HoldAfter = 3},
      {.Name = "455.97 of 456 is not reached",
       .Started = true,
       .MoneyLimit = 456.0,
       .Volume = 9.99,
       .Money = 455.97,
       .HoldBefore = 2,
       .Code = 0xD1,
       .HoldAfter = 2},
  };
  for (const HoldCase& c : cases) ExpectHold(c);
}

TEST_F(HoldRule, WithoutALimitOrWithoutAVolume) {
  const HoldCase cases[] = {
      {.Name = "both limits 0: any started filling counts as reached",
       .Started = true,
       .Volume = 0.5,
       .Money = 22.8,
       .Code = 0xC0,
       .HoldAfter = 1},
      {.Name = "nothing dispensed resets at once", .State = 0x0A, .HoldBefore = 5, .Code = 0xC0, .Resets = true},
      {.Name = "less than 0.01 resets at once",
       .State = 0x0B,
       .Started = true,
       .VolumeLimit = 10.0,
       .Volume = 0.009,
       .Money = 0.41,
       .HoldBefore = 5,
       .Code = 0xC0,
       .Resets = true},
  };
  for (const HoldCase& c : cases) ExpectHold(c);
}

// A filling held at its preset is reported 0xC0 for 71 polls; the 72nd resets the dispenser.
TEST_F(Status, HoldRuleRunsToItsSeventySecondPoll) {
  const Bytes atPreset = wire::StatusReply10(0x08, 0, 1000, 0x00); // 10.00 l
  D.Price[kCh].Set(45.60);
  D.Start(kCh, 0, 0);
  D.PresetVolume(kCh, 0, 0, 0, 10.0);
  D.Volume[kCh].Set(10.0);
  for (int poll = 1; poll <= 71; ++poll) {
    Port.ClearTrace();
    ASSERT_EQ(Poll(Reply(atPreset)), Record(0xC0, 0)) << "poll " << poll;
    ASSERT_EQ(D.HoldCount[kCh].Get(), poll);
    ASSERT_EQ(PollWire(), (Lines{Read(kCh, atPreset)})) << "poll " << poll;
    ASSERT_TRUE(D.Started[kCh].Get());
  }
  Port.ClearTrace();
  EXPECT_EQ(Poll(Reply(atPreset)), Record(0xC0, 0));
  EXPECT_EQ(Port.Trace(),
            (Lines{"SetReplyHandler(5)", Read(kCh, atPreset), "ReportReplyState(5,1)", "QueryLinkState(5)",
                   "SetReplyHandler(5)", Cmd(kCh, {0x30}), "QueryLinkState(5)", Pause(100)}));
  EXPECT_EQ(D.HoldCount[kCh].Get(), 0);
  EXPECT_FALSE(D.Started[kCh].Get());
  // The same poll still decodes its reply into the cleared figures.
  EXPECT_EQ(D.Volume[kCh].Get(), 10.0);
  EXPECT_EQ(D.Money[kCh].Get(), 456.0);
  // No longer started: the next poll reports the filling.
  Port.ClearTrace();
  EXPECT_EQ(Poll(Reply(atPreset)), Record(0xD1, 0));
  EXPECT_EQ(PollWire(), (Lines{Read(kCh, atPreset)}));
}

TEST_F(Status, NotStartedStaysAtD1WithoutCounting) {
  D.Volume[kCh].Set(5.0);
  for (int poll = 0; poll < 3; ++poll) EXPECT_EQ(Poll(Reply(WithTrailer(20, 0x08, 0))), Record(0xD1, 0));
  EXPECT_EQ(D.HoldCount[kCh].Get(), 0);
}

// The hold rule judges the figures that the previous poll decoded.
TEST_F(Status, FiguresAreJudgedOnePollLate) {
  const Bytes reached = wire::StatusReply10(0x08, 0, 1000, 0x00); // 10.00 l
  D.Price[kCh].Set(45.60);
  D.Start(kCh, 0, 0);
  D.PresetVolume(kCh, 0, 0, 0, 10.0);
  D.Volume[kCh].Set(9.0);
  EXPECT_EQ(Poll(Reply(reached)), Record(0xD1, 0));
  EXPECT_EQ(D.Volume[kCh].Get(), 10.0);
  EXPECT_EQ(D.HoldCount[kCh].Get(), 0);
  EXPECT_EQ(Poll(Reply(reached)), Record(0xC0, 0));
  EXPECT_EQ(D.HoldCount[kCh].Get(), 1);
}

TEST_F(Status, FailedExchangesAndResets) {
  D.Volume[kCh].Set(2.0);
  D.Money[kCh].Set(3.0);
  D.HoldCount[kCh].Set(7);
  D.AuxReading[kCh].Set(0.5);
  DispenserStatus s{};
  for (const bool raise : {false, true}) {
    fake::Answer bad = drvtest::Fails();
    bad.Throw = raise;
    Port.ErrorCode = 3;
    Port.Push(bad);
    EXPECT_EQ(drvtest::SerialIOMessage([&] { D.GetStatus(kCh, 0, 0, &s); }), drvtest::msg::kCantGetSost.str());
    EXPECT_EQ(D.Volume[kCh].Get(), 2.0);
    EXPECT_EQ(D.Money[kCh].Get(), 3.0);
    EXPECT_EQ(D.HoldCount[kCh].Get(), 7);
    EXPECT_EQ(D.AuxReading[kCh].Get(), 0.5);
    EXPECT_EQ(drvtest::HeldLocks(D), "");
  }

  // The automatic reset fails: its error passes out, the count stays, the flag is cleared.
  D.Volume[kCh].Set(0.0);
  D.Started[kCh].Set(true);
  Port.Script({Reply(WithTrailer(20, 0x08, 0)), drvtest::Fails()});
  EXPECT_EQ(drvtest::SerialIOMessage([&] { D.GetStatus(kCh, 0, 0, &s); }), drvtest::msg::kCantReset.str());
  EXPECT_EQ(D.HoldCount[kCh].Get(), 7);
  EXPECT_FALSE(D.Started[kCh].Get());
  EXPECT_EQ(drvtest::HeldLocks(D), "");
}

TEST_F(Status, StatusWordAndShortStatus) {
  const Bytes filling10 = wire::StatusReply10(0x0C, 0, 525, 0x02);
  Port.Push(Reply(filling10));
  EXPECT_EQ(D.GetStatusWord(kCh, 0), 0x42D9);

  Port.Push(Reply(filling10));
  ShortStatus s;
  std::memset(&s, kPattern, sizeof s);
  D.GetShortStatus(kCh, 0, 0, &s);
  Bytes expected(16, kPattern);
  expected[0] = 0xD9;
  expected[1] = 0x42;
  expected[14] = 0x01;
  expected[15] = 0;
  EXPECT_EQ(fake::Hex(reinterpret_cast<const uint8_t*>(&s), sizeof s), fake::Hex(expected));

  // With the link state not 1 the wrappers report 0xC0 and a trailer code of 0.
  Port.Push(Reply(filling10, -1, 0));
  EXPECT_EQ(D.GetStatusWord(kCh, 0), 0x00C0);
  Port.Push(Reply(filling10, -1, 0));
  std::memset(&s, kPattern, sizeof s);
  D.GetShortStatus(kCh, 0, 0, &s);
  expected[0] = 0xC0;
  expected[1] = 0;
  expected[14] = 0;
  EXPECT_EQ(fake::Hex(reinterpret_cast<const uint8_t*>(&s), sizeof s), fake::Hex(expected));

  // The poll's errors pass through both.
  Port.Push(drvtest::Fails());
  EXPECT_EQ(drvtest::SerialIOMessage([&] { D.GetStatusWord(kCh, 0); }), drvtest::msg::kCantGetSost.str());
  Port.Push(drvtest::Fails());
  EXPECT_EQ(drvtest::SerialIOMessage([&] { D.GetShortStatus(kCh, 0, 0, &s); }), drvtest::msg::kCantGetSost.str());
  Port.Push(Reply(filling10, 0));
  EXPECT_THROW(D.GetStatusWord(kCh, 0), ERangeError);
  Port.Push(Reply(filling10, 32));
  EXPECT_THROW(D.GetShortStatus(kCh, 0, 0, &s), ERangeError);
  EXPECT_EQ(drvtest::HeldLocks(D), "");
}

// A channel outside 1..32 raises ERangeError before any exchange and changes nothing.
TEST_F(Status, OutOfRangeChannelsRaiseAndSendNothing) {
  DispenserStatus status{};
  ShortStatus shortStatus{};
  const drvtest::RangeCase cases[] = {
      {.Name = "GetStatus channel 0", .Run = [&](TestDriver& d) { d.GetStatus(0, 0, 0, &status); }},
      {.Name = "GetStatus channel 33", .Run = [&](TestDriver& d) { d.GetStatus(33, 0, 0, &status); }},
      {.Name = "GetStatusWord channel 0", .Run = [](TestDriver& d) { d.GetStatusWord(0, 0); }},
      {.Name = "GetShortStatus channel 33", .Run = [&](TestDriver& d) { d.GetShortStatus(33, 0, 0, &shortStatus); }},
  };
  for (const drvtest::RangeCase& c : cases) drvtest::ExpectRefused(c);
}

} // namespace
