// The summary: counts and plurals that match what was shown, a table that fits 80 columns, and a
// reason under every channel that did not agree or did not finish.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demo/Reasons.h"
#include "demo/Summary.h"
#include "demo/Wording.h"
#include "platform/Cp1251.h"

namespace demo {
namespace {

// A channel that filled its preset and agrees everywhere.
ChannelResult Agreeing(int Ch, int64_t Litres = 2000, int64_t Price = 4560) {
  ChannelResult r;
  // Litres and price are whole hundredths: 2000 is 20.00 l and 4560 is a price of 45.60.
  r.Plan = {Ch, Price, sim::PresetKind::Volume, Litres};
  r.EndedBy = Ending::DriverReset;
  r.Volume = Litres;
  r.Money = sim::MoneyOf(Litres, Price);
  // The dispenser gets the same volume, money and price as the driver's side above; tests then
  // change one side to create a disagreement.
  r.Pump = {Litres, r.Money, Price, sim::PresetKind::Volume, Litres, true};
  r.Before = 1234567800;
  // The counter must advance by exactly the litres filled, here from 1234567800 to 1234569800, or
  // the two readings would contradict the volume.
  r.After = r.Before + Litres;
  r.Seen.Polls = 80;
  // The tallies by status code add up to Polls: 70 + 10 = 80. The reasons quote all three numbers,
  // so change them together.
  r.Seen.Codes[0xD9] = 70;
  r.Seen.Codes[0xC0] = 10;
  return r;
}

// The driver never read a status reply: every poll came back idle with the link state at 0.
ChannelResult LinkDown(int Ch) {
  ChannelResult r = Agreeing(Ch);
  r.EndedBy = Ending::HostReset;
  r.HostReset = HostResetCause::NoDriverReset;
  // Only the driver's figures are zeroed. Pump keeps the 20.00 l from Agreeing, which gives the
  // reason its "0.00 l" against "20.00 l".
  r.Volume = 0;
  r.Money = 0;
  // Drops the 0xD9 and 0xC0 tallies inherited from Agreeing; otherwise 70 polls would still count
  // as filling.
  r.Seen = {};
  r.Seen.Polls = 246;
  r.Seen.LinkDown = 246;
  r.Seen.Codes[0xC0] = 246;
  // Deliberately different from the 246 polls, so a reason that mixed up polls and exchanges would
  // not match.
  r.Line.Shown[static_cast<std::size_t>(sim::Fault::LinkDown)] = 270;
  return r;
}

// Twenty attempts to attach, every one without a reply.
ChannelResult NeverSetUp(int Ch) {
  // Built from an empty result rather than from Agreeing, so there are no counter readings and the
  // table shows "?" in that column.
  ChannelResult r;
  r.Plan = {Ch, 4560, sim::PresetKind::Volume, 2000};
  r.EndedBy = Ending::Failed;
  r.Problem = "could not set the channel up";
  r.Abandoned = {"AttachChannel", cp1251::Text("Невозможно выполнить сброс ТРК").str(), 20};
  r.Messages = 20;
  r.Line.Shown[static_cast<std::size_t>(sim::Fault::NoReply)] = 20;
  return r;
}

// Undoes the line wrapping so that tests can search for whole phrases wherever the wrap falls:
// "why: a" followed by an indented "b" becomes "why: a b", while an unindented line stays on a
// line of its own.
std::string Joined(const std::vector<std::string>& Lines) {
  std::string s;
  for (const std::string& l : Lines) {
    // Continuation lines are indented by seven blanks.
    if (!s.empty())
      s += l.rfind("       ", 0) == 0 ? " " + l.substr(7) : "\n" + l;
    else
      s = l;
  }
  return s;
}

TEST(DemoSummary, VerdictCountsAndPlurals) {
  struct Case {
    int Channels;
    std::vector<int> Failing;
    const char* Expected;
  };
  // The verb follows the number that agree, not the total: "3 of 4 channels agree" but "1 of 4
  // channels agrees". A single failure is listed as "ch 2", several as "channels 1, 2, 4".
  const Case cases[] = {
      {1, {}, "1 channel agrees"},
      {4, {}, "All 4 channels agree"},
      {4, {2}, "3 of 4 channels agree; not: ch 2"},
      {4, {1, 2, 4}, "1 of 4 channels agrees; not: channels 1, 2, 4"},
      {1, {1}, "1 channel does not agree"},
      {2, {1, 2}, "None of the 2 channels agree"},
  };
  for (const Case& c : cases) {
    std::vector<ChannelResult> results;
    // Channels count from 1, and Failing holds channel numbers, not indexes.
    for (int ch = 1; ch <= c.Channels; ++ch) {
      const bool fails = std::find(c.Failing.begin(), c.Failing.end(), ch) != c.Failing.end();
      results.push_back(fails ? LinkDown(ch) : Agreeing(ch));
    }
    EXPECT_EQ(Verdict(results), c.Expected);
  }
}

TEST(DemoSummary, CountsAsShown) {
  EXPECT_EQ(Counted(1, "fault"), "1 fault");
  EXPECT_EQ(Counted(0, "fault"), "0 faults");
  // 21 ends in 1 yet takes the plural.
  EXPECT_EQ(Counted(21, "message"), "21 messages");
  EXPECT_EQ(Counted(1, "reply", "replies"), "1 reply");
  EXPECT_EQ(Counted(2, "reply", "replies"), "2 replies");

  // The faults and messages columns say what the channel's line and view showed.
  auto lineStarting = [](const std::vector<std::string>& Lines, const std::string& Start) {
    for (const std::string& l : Lines)
      if (l.rfind(Start, 0) == 0) return l;
    // An empty string when no line matches, so the comparison fails with a readable difference.
    return std::string();
  };
  const std::vector<std::string> lines = SummaryLines({NeverSetUp(1)}, true, 79);
  EXPECT_EQ(lineStarting(lines, " ch "), " ch  preset    price  litres    money  counter  faults  msgs  result");
  // The 20 faults and 20 messages come from Shown and Messages in NeverSetUp.
  EXPECT_EQ(lineStarting(lines, "  1 "), "  1  20.00 l   45.60    0.00     0.00        ?      20    20  FAILED");
  // Without faults there are no such columns.
  EXPECT_EQ(lineStarting(SummaryLines({Agreeing(1)}, false, 79), " ch "),
            " ch  preset    price  litres    money  counter  result");
}

TEST(DemoSummary, EveryDisagreementSaysWhy) {
  const std::string link = Joined(Reasons(LinkDown(3)));
  EXPECT_NE(link.find("differs: the driver has 0.00 l, the dispenser delivered 20.00 l"), std::string::npos) << link;
  EXPECT_NE(link.find("why: the driver reported idle 0xC0 on every poll (246): link state 0 after every poll"),
            std::string::npos)
      << link;
  EXPECT_NE(link.find("(fault link on 270 exchanges)"), std::string::npos) << link;
  EXPECT_NE(link.find("host: the driver held the dispenser at its preset"), std::string::npos) << link;

  const std::string setup = Joined(Reasons(NeverSetUp(1)));
  // Compared whole, not searched, so an added "differs" or "host" line would fail here.
  EXPECT_EQ(setup,
            "why: AttachChannel raised on all 20 attempts: \"Невозможно выполнить сброс ТРК\" (fault noreply on 20 "
            "exchanges)");

  ChannelResult early = Agreeing(2);
  early.EndedBy = Ending::EndedEarly;
  early.Pump.ReachedPreset = false;
  // Both sides drop to 512, so the volumes still match each other and only the 20.00 l preset is
  // missed.
  early.Pump.Volume = early.Volume = 512;
  // Set in the opposite order to the expected text, which names short first: Shown is indexed by
  // fault, so the order of assignment leaves no trace.
  early.Line.Shown[static_cast<std::size_t>(sim::Fault::Garbage)] = 2;
  early.Line.Shown[static_cast<std::size_t>(sim::Fault::Short)] = 1;
  const std::string ended = Joined(Reasons(early));
  EXPECT_NE(ended.find("the dispenser stopped at 5.12 l, before its preset of 20.00 l"), std::string::npos) << ended;
  EXPECT_NE(ended.find("why: the filling ended before its preset"), std::string::npos) << ended;
  EXPECT_NE(ended.find("of 80 polls, the driver reported filling 0xD9 on 70 polls and idle 0xC0 on 10"),
            std::string::npos)
      << ended;
  EXPECT_NE(ended.find("(faults: short on 1 exchange, garbage on 2)"), std::string::npos) << ended;

  // A disagreement on a clean line still gets its line, which says so.
  ChannelResult clean = Agreeing(4);
  // One hundredth is enough to count as a disagreement.
  clean.Money += 1;
  EXPECT_NE(Joined(Reasons(clean)).find("(no fault on its line)"), std::string::npos);
}

TEST(DemoSummary, AgreeingChannelsNeedNoDetailUnlessTheHostStepped_in) {
  EXPECT_TRUE(Reasons(Agreeing(1)).empty());
  // The figures still agree, so the host's reset alone must produce the line, with no "differs" or
  // "why" beside it.
  ChannelResult stuck = Agreeing(1);
  stuck.EndedBy = Ending::HostReset;
  stuck.HostReset = HostResetCause::IgnoredDriverReset;
  stuck.Line.Shown[static_cast<std::size_t>(sim::Fault::StuckAtPreset)] = 1;
  EXPECT_EQ(Joined(Reasons(stuck)), "host: the dispenser stayed at its preset after the driver's reset, so the host "
                                    "reset it (fault stuck on 1 exchange)");
}

TEST(DemoSummary, FitsEightyColumnsAtTheLargestFigures) {
  std::vector<ChannelResult> results;
  for (int ch = 1; ch <= 32; ++ch) {
    // The remainder by 3 picks the outcome and the parity below picks the preset kind, so 32
    // channels cover all six combinations.
    ChannelResult r = ch % 3 == 0 ? LinkDown(ch) : ch % 3 == 1 ? NeverSetUp(ch) : Agreeing(ch, 99999, 9999);
    r.Plan.Kind = ch % 2 ? sim::PresetKind::Money : sim::PresetKind::Volume;
    r.Plan.Preset = ch % 2 ? 999999 : 99999;
    r.Messages = 99999;
    r.Line.Shown.fill(99999);
    results.push_back(r);
  }
  for (bool faults : {false, true})
    for (const std::string& line : SummaryLines(results, faults, 79)) EXPECT_LE(Width(line), 79u) << line;
}

} // namespace
} // namespace demo
