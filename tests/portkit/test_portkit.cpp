// The dispatcher kit that every rig stands on: the trace line of an exchange, the delivery of a
// read's reply to the reply handler, and the per-channel handler table under several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "portkit/ExchangeTrace.h"
#include "portkit/HandlerTable.h"
#include "portkit/ReplyDelivery.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The channel is passed twice, as first and second channel, so ch2= shows only in the cases that
// change Ch2 afterwards. The count is narrowed to one byte, which limits Sent to 255 bytes.
portkit::ExchangeLine Line(uint8_t Ch, Bytes Sent, uint8_t Wait, uint8_t Max) {
  return portkit::ExchangeLine::Of(Ch, Ch, Sent.data(), static_cast<uint8_t>(Sent.size()), Wait, Max);
}

TEST(ExchangeTrace, LinesFollowTheGrammar) {
  struct Case {
    const char* Name;
    portkit::ExchangeLine Line;
    const char* Expected;
  };
  // Takes the line by value and returns the changed copy, so a case can adjust any field inside
  // its initializer.
  auto with = [](portkit::ExchangeLine L, auto Change) {
    Change(L);
    return L;
  };
  const Bytes status13 = {0x03, 0x0E, 0x00, 0x00, 0x10, 0x00, 0x00, 0x04, 0x56, 0x00, 0x00, 0x05, 0x01};
  // Several rows differ only in what is absent. An unset Handed prints "--", while a Handed
  // without bytes leaves nothing after the colon. On a line with sent bytes, wait and max
  // disappear only when both are zero: a wait of 7 with a maximum of 0 prints both.
  const Case cases[] = {
      {.Name = "a command",
       .Line = Line(3, {0x40, 0x03, 0x14, 0x25, 0x36, 0x47}, 0, 0),
       .Expected = "ch03 > 40 03 14 25 36 47"},
      {.Name = "a read on the clock, as the handler was given it",
       .Line = with(Line(3, {}, 50, 255),
                    [&](portkit::ExchangeLine& L) {
                      // Milliseconds print as seconds with three decimals, so 915 becomes 0.915,
                      // padded on the left to nine columns before the point.
                      L.AtMs = 915;
                      L.Handed = status13;
                    }),
       .Expected = "        0.915 ch03 < wait=50 max=255: 03 0E 00 00 10 00 00 04 56 00 00 05 01"},
      {.Name = "seconds fill their nine columns",
       .Line = with(Line(32, {0x10}, 0, 0), [](auto& L) { L.AtMs = 123456789; }),
       .Expected = "   123456.789 ch32 > 10"},
      {.Name = "a read that called no handler",
       .Line = with(Line(3, {}, 50, 255), [](auto& L) { L.Result = 2; }),
       .Expected = "ch03 < wait=50 max=255: -- rc=2"},
      {.Name = "a handler given no bytes",
       .Line = with(Line(5, {}, 50, 255), [](auto& L) { L.Handed = Bytes{}; }),
       .Expected = "ch05 < wait=50 max=255: "},
      {.Name = "a raising exchange",
       .Line = with(Line(3, {0x10}, 0, 0),
                    [](auto& L) {
                      L.Raised = true;
                      L.What = "simulated line fault on channel 3";
                    }),
       .Expected = "ch03 > 10 raised: simulated line fault on channel 3"},
      {.Name = "something that is no std::exception",
       .Line = with(Line(3, {0x10}, 0, 0), [](auto& L) { L.Raised = true; }),
       .Expected = "ch03 > 10 raised"},
      {.Name = "a command that also reads, on another second channel",
       .Line = with(Line(3, {0xA0}, 50, 255),
                    [](auto& L) {
                      L.Ch2 = 4;
                      L.Result = 7;
                    }),
       .Expected = "ch03 > A0 wait=50 max=255 ch2=04 rc=7"},
      {.Name = "a second channel alone",
       .Line = with(Line(3, {0x30}, 0, 0), [](auto& L) { L.Ch2 = 200; }),
       .Expected = "ch03 > 30 ch2=200"},
      {.Name = "a wait alone shows both", .Line = Line(3, {0x30}, 7, 0), .Expected = "ch03 > 30 wait=7 max=0"},
  };
  for (const auto& c : cases) EXPECT_EQ(portkit::Format(c.Line), c.Expected) << c.Name;
}

TEST(ExchangeTrace, TracedNotesTheEndAndPassesTheExceptionOn) {
  std::vector<std::string> written;
  // Formats at the moment Traced calls it, so the strings show what the line held by then, the
  // result or the exception included.
  auto write = [&](const portkit::ExchangeLine& L) { written.push_back(portkit::Format(L)); };
  portkit::ExchangeLine ok = Line(3, {0x30}, 0, 0);
  // The 4 goes two ways: back to the caller as the return value, and into the line as rc=4.
  EXPECT_EQ(portkit::Traced(
                ok, [] { return 4; }, write),
            4);
  portkit::ExchangeLine fault = Line(3, {0x20}, 0, 0);
  EXPECT_THROW(portkit::Traced(
                   fault, []() -> int32_t { throw std::runtime_error("line down"); }, write),
               std::runtime_error);
  portkit::ExchangeLine other = Line(3, {0x10}, 0, 0);
  // An int carries no text to note, so its line ends at "raised". It must still reach the caller
  // as an int, not wrapped in another exception.
  EXPECT_THROW(portkit::Traced(
                   other, []() -> int32_t { throw 42; }, write),
               int);
  EXPECT_EQ(written, (std::vector<std::string>{"ch03 > 30 rc=4", "ch03 > 20 raised: line down", "ch03 > 10 raised"}));
}

// A reply handler that records each call and answers as told.
struct Seen {
  // Length and Extra start at -1, which the calls in these tests never pass, so a checked 0 must
  // have come from a call.
  int Calls = 0;
  uint8_t Ch = 0;
  const uint8_t* Given = nullptr;
  int32_t LastIndex = 0;
  int Length = -1;
  int32_t Extra = -1;
  bool Accept = true;
  bool Throw = false;
};

// Self is the test's own Seen, handed back by the caller as the handler's object. Everything is
// stored before the throw, so a test can still inspect a call that failed. The count is copied
// because Length points into the caller's storage, and Given is kept as a bare pointer and never
// read through.
bool VESK_CALL Record(void* Self, uint8_t Ch, const uint8_t* Given, int32_t LastIndex, uint8_t* Length, int32_t Extra) {
  auto* s = static_cast<Seen*>(Self);
  ++s->Calls;
  s->Ch = Ch;
  s->Given = Given;
  s->LastIndex = LastIndex;
  s->Length = *Length;
  s->Extra = Extra;
  if (s->Throw) throw std::runtime_error("handler failed");
  return s->Accept;
}

TEST(ReplyDelivery, PlacesAtMostReplyMaxAndHandsOverTheCount) {
  struct Case {
    const char* Name;
    Bytes Reply;
    uint8_t ReplyMax = 255;
    bool Accept = true;
    portkit::Delivery Outcome;
    // Also the index of the first buffer byte that must stay untouched: with ReplyMax 4 the
    // thirteen bytes are cut to 1 2 3 4, and buffer[4] is checked.
    int Placed; // bytes placed and handed over
  };
  const Bytes thirteen = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  const Case cases[] = {
      {.Name = "a whole reply", .Reply = thirteen, .Outcome = portkit::Delivery::Accepted, .Placed = 13},
      {.Name = "a refused reply",
       .Reply = thirteen,
       .Accept = false,
       .Outcome = portkit::Delivery::Rejected,
       .Placed = 13},
      {.Name = "cut to the reply maximum",
       .Reply = thirteen,
       .ReplyMax = 4,
       .Outcome = portkit::Delivery::Accepted,
       .Placed = 4},
      {.Name = "a single byte", .Reply = {0x42}, .Outcome = portkit::Delivery::Accepted, .Placed = 1},
      {.Name = "nothing came back", .Reply = {}, .Outcome = portkit::Delivery::NoReply, .Placed = 0},
      {.Name = "nothing fits", .Reply = thirteen, .ReplyMax = 0, .Outcome = portkit::Delivery::NoReply, .Placed = 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Seen seen;
    seen.Accept = c.Accept;
    uint8_t buffer[256];
    // No reply in the table contains 0xEE, so any byte written past the end shows. With 256 bytes
    // there is a marker left to check even after a reply of 255, the largest maximum.
    std::fill(std::begin(buffer), std::end(buffer), uint8_t{0xEE});
    portkit::ExchangeLine line = Line(6, {}, 50, c.ReplyMax);
    const portkit::Delivered d =
        portkit::DeliverReply({&Record, &seen}, 6, c.Reply.data(), c.Reply.size(), buffer, c.ReplyMax, &line);
    EXPECT_EQ(d.Outcome, c.Outcome);
    EXPECT_EQ(d.Length, c.Placed);
    const Bytes placed(c.Reply.begin(), c.Reply.begin() + c.Placed);
    EXPECT_EQ(Bytes(buffer, buffer + c.Placed), placed);
    EXPECT_EQ(buffer[c.Placed], 0xEE) << "a byte beyond the reply was written";
    // With nothing placed there is no last index to pass, so the handler must not run at all.
    // Handed stays unset rather than empty, which the trace prints as "--".
    if (c.Placed == 0) {
      EXPECT_EQ(seen.Calls, 0) << "a handler was called without a reply";
      EXPECT_FALSE(line.Handed.has_value());
      continue;
    }
    EXPECT_EQ(seen.Calls, 1);
    EXPECT_EQ(seen.Ch, 6);
    // The handler gets the caller's buffer itself, not a copy of it.
    EXPECT_EQ(seen.Given, buffer);
    // The handler is told the last index and the count separately: 12 and 13 for the whole reply,
    // 0 and 1 for a single byte.
    EXPECT_EQ(seen.LastIndex, c.Placed - 1);
    EXPECT_EQ(seen.Length, c.Placed);
    EXPECT_EQ(seen.Extra, 0);
    EXPECT_EQ(line.Handed, placed);
  }
}

TEST(ReplyDelivery, WithoutAHandlerTheBytesStillArrive) {
  uint8_t buffer[8] = {};
  const Bytes reply = {9, 8, 7};
  portkit::ExchangeLine line = Line(2, {}, 50, 255);
  // An empty handler does not stop the placing of bytes. Handed stays unset all the same, since it
  // records what a handler was given and not what arrived.
  const portkit::Delivered d = portkit::DeliverReply({}, 2, reply.data(), reply.size(), buffer, 255, &line);
  EXPECT_EQ(d.Outcome, portkit::Delivery::NoHandler);
  EXPECT_FALSE(d.HandedOver());
  EXPECT_EQ(Bytes(buffer, buffer + 3), reply);
  EXPECT_FALSE(line.Handed.has_value());
}

// The trace shows what the handler was given even when the handler throws.
TEST(ReplyDelivery, TheReplyIsNotedBeforeTheHandlerRuns) {
  Seen seen;
  seen.Throw = true;
  uint8_t buffer[8] = {};
  const Bytes reply = {1, 2, 3, 4, 5};
  portkit::ExchangeLine line = Line(2, {}, 50, 255);
  EXPECT_THROW(portkit::DeliverReply({&Record, &seen}, 2, reply.data(), reply.size(), buffer, 255, &line),
               std::runtime_error);
  // This holds only if the line is filled in before the call, as the exception leaves DeliverReply
  // straight from the handler.
  EXPECT_EQ(line.Handed, reply);
}

// A hostile dispatcher's call goes through as given; the trace never reads past the maximum.
TEST(ReplyDelivery, CallReplyHandlerPassesAnyLengthOn) {
  Seen seen;
  uint8_t buffer[4] = {1, 2, 3, 4};
  uint8_t length = 0;
  portkit::ExchangeLine line = Line(2, {}, 50, 4);
  // A last index of -1 with a length of 0 describes an empty reply. The handler is called with it
  // unchanged, and Handed becomes set but empty, unlike the case where no handler ran.
  EXPECT_EQ(portkit::CallReplyHandler({&Record, &seen}, 2, buffer, -1, &length, 0, &line), portkit::Delivery::Accepted);
  EXPECT_EQ(seen.LastIndex, -1);
  EXPECT_EQ(seen.Length, 0);
  EXPECT_EQ(line.Handed, Bytes{});
  length = 200;
  // The length claims 200 bytes for a buffer of four. Record receives the numbers as they are, but
  // the copy for the trace stops at the line's maximum of 4. The same line is used again, so its
  // earlier empty Handed has to be replaced.
  EXPECT_EQ(portkit::CallReplyHandler({&Record, &seen}, 2, buffer, 199, &length, 5, &line),
            portkit::Delivery::Accepted);
  EXPECT_EQ(seen.Length, 200);
  EXPECT_EQ(seen.Extra, 5);
  EXPECT_EQ(line.Handed, (Bytes{1, 2, 3, 4}));
  // The trace line can be left out; the outcome does not depend on it.
  EXPECT_EQ(portkit::CallReplyHandler({}, 2, buffer, 3, &length), portkit::Delivery::NoHandler);
}

// The table tests only compare the addresses of these four routines and never call them.
bool VESK_CALL AcceptA(void*, uint8_t, const uint8_t*, int32_t, uint8_t*, int32_t) { return true; }
bool VESK_CALL AcceptB(void*, uint8_t, const uint8_t*, int32_t, uint8_t*, int32_t) { return false; }
void VESK_CALL SetupA(void*, uint8_t) {}
void VESK_CALL SetupB(void*, uint8_t) {}

// Channel 255 is the highest a byte can name. Channel 0 and the line setup of 255 are never set,
// so they show that an entry starts empty and that the two kinds of handler are stored apart.
TEST(HandlerTable, EachChannelKeepsItsOwn) {
  portkit::HandlerTable table;
  int a = 0, b = 0;
  table.SetReply(3, {&AcceptA, &a});
  table.SetLineSetup(3, {&SetupA, &a});
  table.SetReply(255, {&AcceptB, &b});
  EXPECT_EQ(table.Reply(3).Code, &AcceptA);
  EXPECT_EQ(table.Reply(3).Data, &a);
  EXPECT_EQ(table.LineSetup(3).Code, &SetupA);
  EXPECT_EQ(table.Reply(255).Data, &b);
  EXPECT_EQ(table.Reply(0).Code, nullptr);
  EXPECT_EQ(table.LineSetup(255).Code, nullptr);
}

// Two threads install different handlers on one channel while a third reads it: every read is
// one whole handler, never the routine of one with the object of the other.
TEST(HandlerTable, AHandlerIsNeverReadHalfWritten) {
  portkit::HandlerTable table;
  int a = 0, b = 0;
  std::atomic<bool> stop{false};
  // Each writer installs pairs whose Code and Data belong together, so any mixed pair a reader
  // sees was put together from two writes.
  auto writer = [&](ReplyHandler R, LineSetupHandler L) {
    while (!stop.load()) {
      table.SetReply(7, R);
      table.SetLineSetup(7, L);
    }
  };
  std::thread w1(writer, ReplyHandler{&AcceptA, &a}, LineSetupHandler{&SetupA, &a});
  std::thread w2(writer, ReplyHandler{&AcceptB, &b}, LineSetupHandler{&SetupB, &b});
  int torn = 0;
  for (int i = 0; i < 20000; ++i) {
    const ReplyHandler r = table.Reply(7);
    // AcceptA read with &b makes the first comparison true against false, and counts as torn. An
    // empty handler, read before the first write, matches neither side in both tests and does not
    // count.
    if ((r.Code == &AcceptA) != (r.Data == &a) || (r.Code == &AcceptB) != (r.Data == &b)) ++torn;
    const LineSetupHandler l = table.LineSetup(7);
    if ((l.Code == &SetupA) != (l.Data == &a) || (l.Code == &SetupB) != (l.Data == &b)) ++torn;
  }
  // The writers loop until they see the flag, so it must be set before the joins or they would
  // never return. Mixed reads are only counted inside the loop: leaving the test early would
  // destroy running threads, which ends the process.
  stop = true;
  w1.join();
  w2.join();
  EXPECT_EQ(torn, 0);
}

} // namespace
