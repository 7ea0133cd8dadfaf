// The unit price: reset, price and stop on the wire with their pauses, the price stored before it
// is sent, what a failed exchange raises, and the prices it refuses before anything is sent.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include "tests/support/CommandChecks.h"

namespace drvtest {
namespace {

class SetPrice : public DriverTest {};

TEST_F(SetPrice, WireAndPauses) {
  const WireCase cases[] = {
      {.Name = "SetPrice 45.60",
       .Run = [](TestDriver& d) { d.SetPrice(3, 0, 0, 0, 0, 45.60); },
       .Expected = {Cmd(3, {0x30}), Pause(100), Cmd(3, {0xD0, 0x05, 0x64, 0x53, 0x42}), Pause(50), Cmd(3, {0x20}),
                    Pause(90), Pause(100)}},
      {.Name = "SetPrice 99.99, the largest",
       .Run = [](TestDriver& d) { d.SetPrice(3, 0, 0, 0, 0, 99.99); },
       .Expected = {Cmd(3, {0x30}), Pause(100), Cmd(3, {0xD0, 0x95, 0x94, 0x93, 0x92}), Pause(50), Cmd(3, {0x20}),
                    Pause(90), Pause(100)}},
  };
  for (const WireCase& c : cases) ExpectWire(c);
}

TEST_F(SetPrice, StoresThePrice) {
  D.SetPrice(3, 0, 0, 0, 0, 45.60);
  EXPECT_EQ(D.Price[3].Get(), 45.60);
}

TEST_F(SetPrice, FailedExchanges) {
  const auto [ok, bad, raises] = FailureAnswers();
  const FailCase cases[] = {
      {.Name = "SetPrice, the first reset failing",
       .Script = {bad},
       .Run = [](TestDriver& d) { d.SetPrice(3, 0, 0, 0, 0, 45.60); },
       .Message = msg::kCantReset.str(),
       .Wire = {Cmd(3, {0x30}, Rc(1))},
       .Check = [](TestDriver& d) { EXPECT_EQ(d.Price[3].Get(), 9.5); }},
      {.Name = "SetPrice, the price failing",
       .Script = {ok, bad},
       .Run = [](TestDriver& d) { d.SetPrice(3, 0, 0, 0, 0, 45.60); },
       .Message = msg::kCantGetSost.str(),
       .Wire = {Cmd(3, {0x30}), Pause(100), Cmd(3, {0xD0, 0x05, 0x64, 0x53, 0x42}, Rc(1))},
       .Check = [](TestDriver& d) { EXPECT_EQ(d.Price[3].Get(), 45.60) << "the price is stored before it is sent"; }},
      {.Name = "SetPrice, the stop failing",
       .Script = {ok, ok, bad},
       .Run = [](TestDriver& d) { d.SetPrice(3, 0, 0, 0, 0, 45.60); },
       .Message = msg::kCantStop.str(),
       .Wire = {Cmd(3, {0x30}), Pause(100), Cmd(3, {0xD0, 0x05, 0x64, 0x53, 0x42}), Pause(50), Cmd(3, {0x20}, Rc(1))},
       .Check = [](TestDriver& d) { EXPECT_EQ(d.Price[3].Get(), 45.60); }},
  };
  for (const FailCase& c : cases) ExpectFailure(c);
}

TEST_F(SetPrice, OutOfRangeArgumentsRaiseAndSendNothing) {
  const RangeCase cases[] = {
      {.Name = "SetPrice channel 0", .Run = [](TestDriver& d) { d.SetPrice(0, 0, 0, 0, 0, 1.0); }},
      {.Name = "SetPrice channel 33", .Run = [](TestDriver& d) { d.SetPrice(33, 0, 0, 0, 0, 1.0); }},
      {.Name = "SetPrice sub-channel 256",
       .Run = [](TestDriver& d) { d.SetPrice(3, 256, 0, 0, 0, 1.0); },
       .ClearsStarted = true},
  };
  for (const RangeCase& c : cases) ExpectRefused(c);
}

// A price that is not a finite number never reaches Price; the preliminary reset has gone out.
// A price the dispenser cannot get exactly is refused before anything is sent, the preliminary
// reset included, and is never stored: the money figures would be computed at it.
TEST_F(SetPrice, RefusesAPriceItCannotSendBeforeSendingOrStoringAnything) {
  struct Case {
    const char* Name;
    double Price;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {.Name = "not a number", .Price = std::nan("")},    {.Name = "infinite", .Price = inf},
      {.Name = "minus infinite", .Price = -inf},          {.Name = "negative", .Price = -45.60},
      {.Name = "a hundredth below zero", .Price = -0.01}, {.Name = "over 99.99", .Price = 100.00},
      {.Name = "far too large", .Price = 1e10},           {.Name = "too large for any money figure", .Price = 1e308},
      {.Name = "a third decimal place", .Price = 45.605}, {.Name = "a fraction of a hundredth", .Price = 45.6000001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Rig r;
    r.D.Price[3].Set(9.5);
    EXPECT_THROW(r.D.SetPrice(3, 0, 0, 0, 0, c.Price), ERangeError);
    EXPECT_EQ(r.D.Price[3].Get(), 9.5);
    EXPECT_EQ(r.Wire(), Lines{});
    EXPECT_EQ(HeldLocks(r.D), "");
  }
}

// The edges of what a price may be are sent and stored as they are.
TEST_F(SetPrice, SendsThePricesAtItsEdges) {
  struct Case {
    double Price;
    std::vector<uint8_t> Command;
  };
  const Case cases[] = {
      {.Price = 0.00, .Command = {0xD0, 0x05, 0x04, 0x03, 0x02}},
      {.Price = 0.01, .Command = {0xD0, 0x15, 0x04, 0x03, 0x02}},
      {.Price = 99.99, .Command = {0xD0, 0x95, 0x94, 0x93, 0x92}},
      {.Price = 45.60, .Command = {0xD0, 0x05, 0x64, 0x53, 0x42}},
      {.Price = 0.1 + 0.2, .Command = {0xD0, 0x05, 0x34, 0x03, 0x02}}, // 0.30000000000000004: binary noise, not a place
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Price);
    Rig r;
    r.D.SetPrice(3, 0, 0, 0, 0, c.Price);
    EXPECT_EQ(r.D.Price[3].Get(), c.Price);
    EXPECT_EQ(r.Port.Sent()[1], c.Command);
  }
}

} // namespace
} // namespace drvtest
