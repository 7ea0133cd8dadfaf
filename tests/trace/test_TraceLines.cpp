// The driver's own kinds of trace line as written and read back: the driver's header (and its
// continued form), a channel's state line, the again line of repeats; and lines off their format,
// which no reader takes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "portkit/ExchangeTrace.h"
#include "trace/TraceLines.h"

namespace {

// StateLine and AgainLine give only the body, while their readers want the time in front of it.
std::string Stamped(int64_t AtMs, const std::string& Body) { return portkit::TimeStamp(AtMs) + " " + Body; }

TEST(TraceLines, DriverHeadersReadBackWhole) {
  const std::vector<int32_t> modes = {2, 0, 1, -5};
  for (bool continued : {false, true}) {
    // The library stands in brackets in the header and this path has brackets and spaces of its
    // own, so a reader that stopped at the first closing bracket would cut it at "(x86".
    const std::string line = trace::HeaderLine("2026-12-19T11:32:10.123Z", "v2.50#Протокол к VESK-01 2.50.0",
                                               "C:\\Program Files (x86)\\Station\\VESK.dll", modes, continued);
    trace::DriverHeader h;
    ASSERT_TRUE(trace::ReadDriverHeader(line, h)) << line;
    EXPECT_EQ(h.Iso, "2026-12-19T11:32:10.123Z");
    EXPECT_EQ(h.Driver, "v2.50#Протокол к VESK-01 2.50.0");
    EXPECT_EQ(h.Library, "C:\\Program Files (x86)\\Station\\VESK.dll");
    EXPECT_EQ(h.Modes, modes);
    EXPECT_EQ(h.Continued, continued) << line;
    std::vector<int32_t> only;
    // ReadHeader takes the same line but gives back the modes alone; both readers must agree on
    // them, the negative one included.
    ASSERT_TRUE(trace::ReadHeader(line, only));
    EXPECT_EQ(only, modes);
  }
  // The exact text is pinned here because a round trip alone would still pass if writer and reader
  // changed together, and traces already on disk would then no longer read.
  EXPECT_EQ(trace::HeaderLine("2026-12-19T11:32:10.123Z", "D 1", "L", {2, 2}, true),
            "# vesk trace 2026-12-19T11:32:10.123Z; driver D 1 (L); modes 2,2; times in seconds since the start; "
            "continued");
  // The first edition's header, in whole seconds, still reads.
  trace::DriverHeader old;
  EXPECT_TRUE(trace::ReadDriverHeader(
      "# vesk trace 2025-01-30T14:02:11Z; driver D 1 (L); modes 2; times in seconds since the start", old));
  EXPECT_FALSE(old.Continued);
  // In turn: no closing words, a month 13, a date without a time, no library, a mode that is no
  // number, an ending other than "continued", and a file header instead of a driver's.
  for (const char* bad : {
           "# vesk trace 2025-01-30T14:02:11Z; driver D 1 (L); modes 2",
           "# vesk trace 2025-13-30T14:02:11Z; driver D 1 (L); modes 2; times in seconds since the start",
           "# vesk trace 2025-01-30; driver D 1 (L); modes 2; times in seconds since the start",
           "# vesk trace 2025-01-30T14:02:11Z; driver D 1; modes 2; times in seconds since the start",
           "# vesk trace 2025-01-30T14:02:11Z; driver D 1 (L); modes 2,x; times in seconds since the start",
           "# vesk trace 2025-01-30T14:02:11Z; driver D 1 (L); modes 2; times in seconds since the start; later",
           "# vesk trace file 1; begun 2026-12-19T11:32:10.123Z (local +03:00); the first file",
       }) {
    trace::DriverHeader h;
    EXPECT_FALSE(trace::ReadDriverHeader(bad, h)) << bad;
  }
}

// Each state reads back as it was, bit for bit; a key is written only where the state is not a
// fresh driver's.
TEST(TraceLines, StateLinesReadBackAsTheStateThatWroteThem) {
  struct Case {
    const char* Name;
    ChannelState State;
    const char* Body;
  };
  ChannelState filling;
  filling.Price = 45.6;
  filling.Volume = 5.25;
  filling.Money = 239.4;
  filling.VolumeLimit = 20;
  filling.Started = true;
  // Sets each key that a state line can have. link=0 is written, so a fresh driver's Link is
  // something other than 0, and a zero there must not be dropped as a default.
  ChannelState everything;
  everything.Price = 0.01;
  everything.Volume = 999999.99;
  everything.Money = 1e300;
  everything.VolumeLimit = 12.34;
  everything.MoneyLimit = 500;
  everything.Averaged = 2.625;
  everything.Hold = 71;
  everything.Started = true;
  everything.Link = 0;
  everything.Aux = 0.745;
  everything.ReplyLength = 13;
  everything.LineAnswer = 255;
  // Values on which == for doubles misleads: -0.0 equals 0.0 and yet must be written as a change,
  // and NaN does not equal itself and yet must compare equal once read back. Both writing and
  // comparing states therefore have to go by the bits.
  ChannelState odd;
  odd.Price = -0.0;
  odd.Volume = 5.255; // no whole count of hundredths
  odd.Hold = -3;
  odd.Aux = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"a filling", filling, "ch03 state price=45.6 volume=5.25 money=239.4 vlimit=20 started=1"},
      {"every key", everything,
       "ch03 state price=0.01 volume=999999.99 money=1e+300 vlimit=12.34 mlimit=500 avg=2.625 hold=71 started=1 "
       "link=0 aux=0.745 reply=13 line=255"},
      {"odd figures", odd, "ch03 state price=-0 volume=5.255 hold=-3 aux=nan"},
      {"a fresh driver's", ChannelState{}, "ch03 state"},
  };
  for (const Case& c : cases) {
    const std::string body = trace::StateLine(3, c.State);
    EXPECT_EQ(body, c.Body) << c.Name;
    trace::StateRead back;
    // The fresh state's line has no keys at all and must still read, leaving the defaults in
    // place.
    ASSERT_TRUE(trace::ReadStateLine(Stamped(812, body), back)) << body;
    EXPECT_EQ(back.AtMs, 812);
    EXPECT_EQ(back.Ch, 3);
    EXPECT_TRUE(back.State == c.State) << c.Name << ": " << trace::StateLine(3, back.State);
  }
  EXPECT_FALSE(odd == ChannelState{});
  EXPECT_TRUE(ChannelState{}.Fresh());
  // The reader is strict so that a damaged line is not taken for a state: a key may come once
  // only, one space parts the fields and none trails, flags are 0 or 1, link stops at 255, and a
  // hold too big for 32 bits is refused and not wrapped. Channels 0 and 33 are refused as well.
  for (const char* bad : {
           "        0.812 ch03 state price=",
           "        0.812 ch03 state price=4x",
           "        0.812 ch03 state colour=1",
           "        0.812 ch03 state hold=1 hold=2",
           "        0.812 ch03 state started=2",
           "        0.812 ch03 state link=256",
           "        0.812 ch03 state reply=-1",
           "        0.812 ch03 state  hold=1",
           "        0.812 ch03 state hold=1 ",
           "        0.812 ch33 state hold=1",
           "        0.812 ch00 state hold=1",
           "        0.812 ch03 stated hold=1",
           "        0.812 ch03 state hold=99999999999",
           "        0.812 ch03 poll status=C0 trailer=00 limit=0 volume=0 money=0",
       }) {
    trace::StateRead s;
    EXPECT_FALSE(trace::ReadStateLine(bad, s)) << bad;
  }
}

TEST(TraceLines, AgainLinesReadBack) {
  struct Case {
    uint64_t Count;
    int Period;
    int64_t UntilMs;
    std::optional<int64_t> TookUs;
    const char* Body;
  };
  // The end is given in milliseconds and written in seconds, 843212 as 843.212; the mean duration
  // is given in microseconds and written in milliseconds, 11873 as 11.873. No duration leaves
  // "took" out, which is not the same as a duration of 0. The count need not be a whole number of
  // periods: 4171 is 1390 times 3 and one more.
  const Case cases[] = {
      {4171, 3, 843212, 11873, "ch03 again 4171 of 3 until 843.212 took 11.873"},
      {1, 1, 5, std::nullopt, "ch03 again 1 of 1 until 0.005"},
      {70, 4, 86400000, 0, "ch03 again 70 of 4 until 86400.000 took 0.000"},
  };
  for (const Case& c : cases) {
    const std::string body = trace::AgainLine(3, c.Count, c.Period, c.UntilMs, c.TookUs);
    EXPECT_EQ(body, c.Body);
    trace::Again a;
    ASSERT_TRUE(trace::ReadAgain(Stamped(817, body), a)) << body;
    EXPECT_EQ(a.AtMs, 817);
    EXPECT_EQ(a.Ch, 3);
    EXPECT_EQ(a.Count, c.Count);
    EXPECT_EQ(a.Period, c.Period);
    EXPECT_EQ(a.UntilMs, c.UntilMs);
    EXPECT_EQ(a.MeanTookUs, c.TookUs);
  }
  // A count of 0 and periods of 0 and 5 are refused, while 4 above is taken. Both figures need
  // exactly three decimals, so 1.00 and 2.5 fail, and nothing may follow the last one.
  for (const char* bad : {
           "        0.817 ch03 again 0 of 1 until 1.000",
           "        0.817 ch03 again 5 of 5 until 1.000",
           "        0.817 ch03 again 5 of 0 until 1.000",
           "        0.817 ch03 again 5 of 1 until 1.00",
           "        0.817 ch03 again 5 of 1 until 1.000 took",
           "        0.817 ch03 again 5 of 1 until 1.000 took 2.5",
           "        0.817 ch03 again 5 of 1",
           "        0.817 ch03 again 5 of 1 until 1.000 more",
           "        0.817 ch40 again 5 of 1 until 1.000",
           "        0.817 ch03 again -5 of 1 until 1.000",
       }) {
    trace::Again a;
    EXPECT_FALSE(trace::ReadAgain(bad, a)) << bad;
  }
}

// Every kind of line's body, whatever its time says.
TEST(TraceLines, TheBodyLeavesOutTheTimeAndTheDuration) {
  // The duration is joined to the time by a plus sign and goes with it. A line without a time
  // comes back unchanged, so a body can be passed through again.
  EXPECT_EQ(trace::Body("        0.812+12.345 ch03 > 10"), "ch03 > 10");
  EXPECT_EQ(trace::Body("        0.812 ch03 ret GetStatus"), "ch03 ret GetStatus");
  EXPECT_EQ(trace::Body("ch03 ret GetStatus"), "ch03 ret GetStatus");
  trace::Call call;
  // Just past one day, with five digits before the point: the time still reads, and Op is the name
  // without its arguments.
  ASSERT_TRUE(trace::ReadCall("   86400.001 ch03 call GetStatus(3, 0, 0)", call));
  EXPECT_EQ(call.Op, "GetStatus");
}

} // namespace
