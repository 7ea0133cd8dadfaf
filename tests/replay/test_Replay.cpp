// The replay on recorded days: a faulty day on the simulator, traced by the driver itself and by
// a recorder around the forecourt, matches whole; an edited trace names its first difference.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "driver/TracedDriver.h"
#include "replay/Replay.h"
#include "sim/Forecourt.h"
#include "sim/Recorder.h"
#include "trace/TraceFile.h"
#include "trace/TraceLines.h"
#include "tests/support/DriverTest.h"
#include "tests/support/FakeDispatcher.h"
#include "tests/support/PauseClock.h"
#include "tests/support/ScratchDir.h"

namespace {

using Lines = std::vector<std::string>;

// Where the driver's own trace would begin a new file, as its writer begins one: its continued
// header and the state lines of the channels whose state is not a fresh driver's.
struct Cut {
  std::size_t Line = 0; // the first line of the driver's own after the cut
  Lines Opening;
};

struct RecordedDay {
  Lines Own;      // the driver's own trace
  Lines Recorder; // the recorder's around the forecourt
  std::vector<Cut> Cuts;
};

Lines Opening(TVM30Driver& D, int64_t NowMs) {
  Lines l{trace::HeaderLine("2025-01-30T14:02:11.000Z", "v2.50", "test", std::vector<int32_t>(32, 2), true)};
  for (uint8_t ch = 1; ch <= 32; ++ch) {
    const ChannelState s = D.StateOf(ch);
    if (s.Fresh()) continue;
    std::string line;
    portkit::AppendTime(line, NowMs);
    l.push_back(line + " " + trace::StateLine(ch, s));
  }
  return l;
}

// Two channels' fillings on a faulty line, polled until the driver ends them, as a host runs them.
RecordedDay Day(uint64_t Seed) {
  RecordedDay day;
  drvtest::ModeFileSandbox box;
  drvtest::PauseClock clock;
  drvtest::ScopedPauseHook pauses([&](uint32_t Ms) { clock.Advance(Ms); });
  sim::Forecourt forecourt(clock);
  sim::FaultSettings faults;
  for (double& p : faults.Probability) p = 0.04;
  faults.Seed = Seed;
  forecourt.SetFaults(faults);
  sim::RecordingDispatcher recorder(
      forecourt, [&](const std::string& L) { day.Recorder.push_back(L); }, clock,
      sim::RecordingDispatcher::Lines::WithLineState);
  trace::Settings own;
  own.Lines = [&](const std::string& L) { day.Own.push_back(L); };
  {
    TTracedDriver d(nullptr, &recorder, nullptr, own, [&] { return clock.NowMs() * 1000; });
    auto attempt = [](const std::function<void()>& Op) {
      try {
        Op();
      } catch (const Exception&) {
      }
    };
    for (int ch : {2, 3}) {
      attempt([&] { d.AttachChannel(static_cast<uint8_t>(ch)); });
      attempt([&] { d.SetPrice(ch, 0, 0, 0, 0, 45.60); });
      attempt([&] {
        double total, second;
        d.ReadTotalizer(ch, 0, 0, &total, &second, 0, 0);
      });
      attempt([&] { ch == 2 ? d.PresetVolume(ch, 0, 0, 0, 1.50) : d.PresetMoney(ch, 0, 0, 0, 60.00); });
      attempt([&] { d.Start(ch, 0, 0); });
    }
    for (int i = 0; i < 400; ++i) {
      clock.Advance(200);
      if (i == 130 || i == 260) day.Cuts.push_back({day.Own.size(), Opening(d, clock.NowMs())});
      for (uint8_t ch : {uint8_t{2}, uint8_t{3}}) {
        attempt([&] {
          DispenserStatus st{};
          d.GetStatus(ch, 0, 0, &st);
        });
        if (i % 40 != 39) continue;
        // What else a host asks now and then.
        attempt([&] {
          double volume, money;
          d.GetFilling(ch, 0, &volume, &money);
          d.GetAveragedFilling(ch, 0, &money);
          ShortStatus st{};
          d.GetShortStatus(ch, 0, 0, &st);
          d.GetLinkState(ch);
        });
      }
    }
    attempt([&] {
      int32_t value;
      d.GetCapability(7, &value);
    });
    attempt([&] { d.Reset(3, 0, 0, 0); });
  }
  return day;
}

std::string Text(const std::string& Header, const Lines& L) {
  std::string s = Header + "\n";
  for (const std::string& l : L) s += l + "\n";
  return s;
}
const std::string kOwnHeader = "# vesk trace 2025-01-30T14:02:11Z; driver v2.50 (test); modes " +
                               std::string("2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2") +
                               "; times in seconds since the start";
const std::string kRecorderHeader = "# vesk-demo trace 2025-01-30T14:02:11Z; driver v2.50 (test); options --seed 1";

// The text's lines, as the trace's input gives them from one file.
replay::Verdict Replayed(const std::string& Trace) {
  std::istringstream in(Trace);
  uint64_t n = 0;
  return replay::Replay([&](trace::InputLine& L) {
    if (!std::getline(in, L.Text)) return false;
    L.Number = ++n;
    return true;
  });
}

TEST(Replay, AFaultyDayMatchesWhole) {
  for (uint64_t seed : {1, 2, 3}) {
    const RecordedDay day = Day(seed);
    for (const auto& [name, text] :
         {std::pair{"own", Text(kOwnHeader, day.Own)}, std::pair{"recorder", Text(kRecorderHeader, day.Recorder)}}) {
      const replay::Verdict v = Replayed(text);
      EXPECT_TRUE(v.Matched()) << name << " trace, seed " << seed << ": " << replay::Report("day", v);
      EXPECT_GT(v.Calls, 100u) << name;
      EXPECT_GT(v.PausedMs, 1000) << name;
    }
  }
}

// Edits of a recorded day, each found where it was made. The driver's own trace has the calls, so
// any command edited shows; a trace without them shows an edit that no call could have sent (a
// digit's position, a price not followed by its stop).
TEST(Replay, AnEditedTraceNamesItsFirstDifference) {
  const RecordedDay day = Day(1);
  struct Case {
    const char* Name;
    bool Own;
    std::string After; // the edit is on the first line with Find after the first with After
    std::string Find, Replace;
    std::string Expected, Sent;
  };
  const Case cases[] = {
      {"a digit's position", false, "", "ch03 > D0 05 64 53 42", "ch03 > D0 05 64 53 43", "D0 05 64 53 43",
       "D0 05 64 53 42"},
      {"the price's stop", false, "ch03 > D0", "ch03 > 20", "ch03 > 10", "10", "20"},
      {"a preset's digit", true, "", "ch02 > 40 03 04 15 56 07", "ch02 > 40 03 04 15 56 17", "40 03 04 15 56 17",
       "40 03 04 15 56 07"},
      {"a start", true, "", "ch02 > 10", "ch02 > 20", "20", "10"},
      {"a read for a command", true, "", "ch03 > 10", "ch03 < wait=50 max=255: --", "read wait=50 max=255", "10"},
      {"an outcome", true, "", "ch02 raised GetStatus ESerialIO: Can't GetSost",
       "ch02 raised GetStatus ESerialIO: Can't Poll", "ch02 raised GetStatus ESerialIO: Can't Poll",
       "ch02 raised GetStatus ESerialIO: Can't GetSost"},
  };
  for (const Case& c : cases) {
    Lines lines = c.Own ? day.Own : day.Recorder;
    std::size_t at = 0;
    if (!c.After.empty())
      while (at < lines.size() && lines[at].find(c.After) == std::string::npos) ++at;
    while (at < lines.size() && lines[at].find(c.Find) == std::string::npos) ++at;
    ASSERT_LT(at, lines.size()) << c.Name;
    lines[at].replace(lines[at].find(c.Find), c.Find.size(), c.Replace);
    const replay::Verdict v = Replayed(Text(c.Own ? kOwnHeader : kRecorderHeader, lines));
    ASSERT_TRUE(v.First) << c.Name << ": " << replay::Report("day", v);
    EXPECT_EQ(v.First->At.Line, at + 2) << c.Name; // after the header, from 1
    EXPECT_EQ(v.First->Ch, c.Find[3] - '0') << c.Name;
    EXPECT_EQ(v.First->Expected, c.Expected) << c.Name;
    EXPECT_EQ(v.First->Actual, c.Sent) << c.Name;
  }
}

// Every outcome that the driver gives its host is compared: a trace edited in any of them names
// the edited line, with the recorded text and what the replayed driver wrote. Times, durations
// and the measured length of a pause are no outcome: edited, the trace still matches.
TEST(Replay, EveryOutcomeIsComparedOnItsLine) {
  const RecordedDay day = Day(1);
  struct Case {
    const char* Name;
    std::string Find;    // the first line with it is edited
    std::string Replace; // the text that replaces Find there; "" to change the two characters after Find
    bool Differs = true;
  };
  const Case cases[] = {
      {"a poll's status code", "ch02 poll status=", ""},
      {"a poll's trailer code", "ch03 poll status=D9 trailer=", ""},
      {"a poll's reported limit", "limit=1.5 ", "limit=1.25 "},
      {"a poll's volume", "ch03 poll status=D9 trailer=00 limit=1.3157895 volume=0.", ""},
      {"a filling's money returned", "ret GetFilling volume=", "ret GetFilling volume=7"},
      {"the averaged filling returned", "ret GetAveragedFilling = ", ""},
      {"a short status returned", "ret GetShortStatus status=", ""},
      {"the link state returned", "ret GetLinkState = ", ""},
      {"a capability's value", "ret GetCapability = 1 value=", "ret GetCapability = 1 value=9"},
      {"the raised class", "raised GetStatus ESerialIO:", "raised GetStatus ERangeError:"},
      {"the raised message", "raised GetStatus ESerialIO: Can't GetSost", "raised GetStatus ESerialIO: Can't Poll"},
      {"a call the driver makes on itself", "call:1 Reset(3, 1, 1, 0)", "call:1 Reset(3, 1, 1, 1)"},
      {"a pause's length", " pause 100 ms", " pause 90 ms"},
      {"a pause's measured length", " ms took ", " ms took 9", false},
      {"a line's time", "        0.", "       97.", false},
  };
  for (const Case& c : cases) {
    Lines lines = day.Own;
    std::size_t at = 0;
    while (at < lines.size() && lines[at].find(c.Find) == std::string::npos) ++at;
    ASSERT_LT(at, lines.size()) << c.Name;
    const std::string original = lines[at];
    std::string& l = lines[at];
    const std::size_t from = l.find(c.Find);
    if (c.Replace.empty())
      l.replace(from + c.Find.size(), 2, l.compare(from + c.Find.size(), 2, "E5") == 0 ? "E6" : "E5");
    else
      l.replace(from, c.Find.size(), c.Replace);
    const replay::Verdict v = Replayed(Text(kOwnHeader, lines));
    if (!c.Differs) {
      EXPECT_TRUE(v.Matched()) << c.Name << ": " << replay::Report("day", v);
      continue;
    }
    ASSERT_TRUE(v.First) << c.Name << ": " << replay::Report("day", v);
    EXPECT_EQ(v.First->At.Line, at + 2) << c.Name << ": " << replay::Report("day", v);
    EXPECT_EQ(v.First->Expected, trace::Body(l).substr(0, v.First->Expected.size())) << c.Name;
    EXPECT_EQ(v.First->Actual, trace::Body(original).substr(0, v.First->Actual.size())) << c.Name;
    EXPECT_NE(v.First->Expected, v.First->Actual) << c.Name;
  }
}

// A trace copied while its host runs has no release yet, and may end in the middle of a call's
// lines or of a line being written: it replays as far as it goes and says so.
TEST(Replay, ATraceCutShortReplaysToItsEnd) {
  const RecordedDay day = Day(3);
  const std::string whole = Text(kOwnHeader, day.Own);
  drvtest::ScratchDir dir;
  auto replayed = [&](const std::string& Text) {
    const std::string file = dir.Path("vesk.log");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << Text;
    return replay::ReplayFiles({file});
  };
  const replay::Verdict all = replayed(whole);
  ASSERT_TRUE(all.Matched()) << replay::Report("day", all);
  EXPECT_FALSE(all.EndedBeforeRelease);

  auto lineStart = [&](const std::string& Find, std::size_t After = 0) {
    const std::size_t at = whole.find(Find, After);
    return at == std::string::npos ? at : whole.rfind('\n', at) + 1;
  };
  const std::size_t release = lineStart(" release\n");
  const std::size_t poll = lineStart(" call GetStatus(", whole.size() / 2);
  ASSERT_NE(release, std::string::npos);
  ASSERT_NE(poll, std::string::npos);
  struct Case {
    const char* Name;
    std::size_t Length; // of the text kept
  } const cases[] = {
      {"before the release", release},
      {"after a call line, before the call's other lines", whole.find('\n', poll) + 1},
      {"in the middle of a call's lines", whole.find('\n', whole.find('\n', poll) + 1) + 1},
      {"in the middle of a line", whole.size() / 3},
  };
  for (const Case& c : cases) {
    const replay::Verdict v = replayed(whole.substr(0, c.Length));
    EXPECT_TRUE(v.Matched()) << c.Name << ": " << replay::Report("day", v);
    EXPECT_TRUE(v.EndedBeforeRelease) << c.Name;
    EXPECT_GT(v.Calls, 10u) << c.Name;
    EXPECT_LE(v.Calls, all.Calls) << c.Name;
    EXPECT_NE(replay::Report("day", v).find("ends before the driver's release"), std::string::npos) << c.Name;
  }
}

// A day in three files, as the writer rotates them: each begins with its file header, and the
// later ones with the driver's continued header and state lines. Each replays alone (from the
// state it gives), and the chain replays in the order of the serials whatever order the files
// are given in, each continued header checked against the driver replayed so far.
TEST(Replay, EachFileAloneAndTheChain) {
  const RecordedDay day = Day(2);
  ASSERT_EQ(day.Cuts.size(), 2u);
  drvtest::ScratchDir dir;
  const std::string names[] = {dir.Path("vesk.log.2"), dir.Path("vesk.log.1.gz"), dir.Path("vesk.log")};
  const std::size_t from[] = {0, day.Cuts[0].Line, day.Cuts[1].Line, day.Own.size()};
  std::vector<Lines> files(3);
  for (std::size_t f = 0; f < 3; ++f) {
    trace::FileOptions o;
    files[f].push_back(trace::FileHeader(f + 1, "2025-01-30T14:0" + std::to_string(f) + ":11.000Z", "+03:00", f,
                                         "2025-01-30T14:0" + std::to_string(f - 1) + ":11.000Z", o));
    if (f == 0)
      files[f].push_back(kOwnHeader);
    else
      files[f].insert(files[f].end(), day.Cuts[f - 1].Opening.begin(), day.Cuts[f - 1].Opening.end());
    files[f].insert(files[f].end(), day.Own.begin() + static_cast<std::ptrdiff_t>(from[f]),
                    day.Own.begin() + static_cast<std::ptrdiff_t>(from[f + 1]));
  }
  ASSERT_GT(files[1].size(), 3u);
  ASSERT_EQ(files[1][2].find("ch02 state price=45.6"), 14u) << files[1][2];
  auto write = [&](const std::vector<Lines>& Files) {
    for (std::size_t f = 0; f < 3; ++f) {
      std::string text;
      for (const std::string& l : Files[f]) text += l + "\n";
      if (f == 1) {
        gzFile z = gzopen(names[f].c_str(), "wb");
        gzwrite(z, text.data(), static_cast<unsigned>(text.size()));
        gzclose(z);
      } else {
        std::ofstream(names[f], std::ios::binary | std::ios::trunc) << text;
      }
    }
  };
  write(files);
  const replay::Verdict whole = Replayed(Text(kOwnHeader, day.Own));
  ASSERT_TRUE(whole.Matched()) << replay::Report("day", whole);

  std::size_t alone = 0;
  for (std::size_t f = 0; f < 3; ++f) {
    const replay::Verdict v = replay::ReplayFiles({names[f]});
    EXPECT_TRUE(v.Matched()) << names[f] << ": " << replay::Report(names[f], v);
    EXPECT_EQ(v.EndedBeforeRelease, f < 2) << names[f];
    EXPECT_EQ(replay::Report("t", v).find("begins in the middle of a driver's life") != std::string::npos, f > 0)
        << replay::Report("t", v);
    alone += v.Calls;
  }
  EXPECT_EQ(alone, whole.Calls);

  const replay::Verdict chain = replay::ReplayFiles({names[2], names[0], names[1]});
  EXPECT_TRUE(chain.Matched()) << replay::Report("chain", chain);
  EXPECT_EQ(chain.Calls, whole.Calls);
  EXPECT_TRUE(chain.Notes.empty()) << replay::Report("chain", chain);

  const replay::Verdict gap = replay::ReplayFiles({names[0], names[2]});
  EXPECT_TRUE(gap.Matched()) << replay::Report("gap", gap);
  EXPECT_NE(replay::Report("gap", gap).find("file 2 of the trace is missing"), std::string::npos)
      << replay::Report("gap", gap);

  // A line that cannot be read in a chain: the report names its file as well as its line.
  std::vector<Lines> garbled = files;
  const auto firstCall = std::find_if(garbled[2].begin(), garbled[2].end(),
                                      [](const std::string& L) { return L.find(" call ") != std::string::npos; });
  ASSERT_NE(firstCall, garbled[2].end());
  const std::string badLine = "line " + std::to_string(firstCall - garbled[2].begin() + 1) + " ";
  garbled[2].insert(firstCall, "        0.100 ch02 }} 10");
  write(garbled);
  const replay::Verdict unreadable = replay::ReplayFiles({names[0], names[1], names[2]});
  EXPECT_NE(replay::Report("chain", unreadable).find("cannot be replayed: " + names[2] + ": " + badLine),
            std::string::npos)
      << replay::Report("chain", unreadable);
  write(files);

  // Lines lost within a file: the writer's note of it, then its continued header; the replay goes
  // on from the state that gives.
  Lines lost = files[0];
  lost.push_back("# 1234 lines lost: cannot write: No space left on device");
  lost.insert(lost.end(), files[2].begin() + 1, files[2].end());
  const replay::Verdict afterLoss = Replayed(Text("", lost));
  EXPECT_TRUE(afterLoss.Matched()) << replay::Report("lost", afterLoss);
  EXPECT_NE(replay::Report("lost", afterLoss)
                .find("after lines lost (1234 lines lost: cannot write: No space left on device): replayed on"),
            std::string::npos)
      << replay::Report("lost", afterLoss);

  // A chain whose continued header does not say where the driver replayed so far is.
  struct Edit {
    const char* Name;
    std::size_t Line; // in the second file, from 0
    std::string Find, Replace;
    uint8_t Ch;
    std::string Expected, Got;
    std::size_t At; // the line of the difference, from 1
  } const edits[] = {
      {"a state's figure", 2, "price=45.6", "price=45.7", 2, "", "", 3},
      {"a stored mode", 1, "modes 2,2,2", "modes 2,1,2", 2, "mode 1", "mode 2", 2},
      // The line made a comment: the channel's state is then a fresh driver's, said at the header.
      {"a channel's state left out", 2, "", "#", 2, "ch02 state", "", 2},
  };
  for (const Edit& e : edits) {
    std::vector<Lines> edited = files;
    std::string& l = edited[1][e.Line];
    const std::string original = l;
    if (e.Find.empty())
      l = e.Replace;
    else
      l.replace(l.find(e.Find), e.Find.size(), e.Replace);
    write(edited);
    const replay::Verdict v = replay::ReplayFiles({names[0], names[1], names[2]});
    ASSERT_TRUE(v.First) << e.Name << ": " << replay::Report("edited", v);
    EXPECT_EQ(v.First->At.File, 1u) << e.Name;
    EXPECT_EQ(v.First->At.Line, e.At) << e.Name;
    EXPECT_EQ(v.First->Ch, e.Ch) << e.Name;
    EXPECT_EQ(v.First->Expected, e.Expected.empty() ? trace::Body(l) : e.Expected) << e.Name;
    EXPECT_EQ(v.First->Actual, e.Got.empty() ? trace::Body(original) : e.Got) << e.Name;
    EXPECT_NE(replay::Report("edited", v).find("of " + names[1]), std::string::npos) << replay::Report("edited", v);
  }
}

// The driver's own lines with each channel's repeated blocks folded into again lines, as the
// trace's writer folds a cycle of one block.
Lines Fold(const Lines& In) {
  struct Channel {
    std::string Last; // the block last written, without its times
    uint64_t Count = 0;
    std::string FirstAt, LastAt;
  };
  std::vector<Channel> channels(33);
  Lines out;
  auto flush = [&](std::size_t Ch) {
    Channel& c = channels[Ch];
    if (c.Count == 0) return;
    out.push_back(c.FirstAt + " ch" + portkit::ChannelNumber(static_cast<uint8_t>(Ch)) + " again " +
                  std::to_string(c.Count) + " of 1 until " + c.LastAt.substr(c.LastAt.find_first_not_of(' ')));
    c.Count = 0;
  };
  for (std::size_t i = 0; i < In.size(); ++i) {
    trace::Call call;
    if (!trace::ReadCall(In[i], call) || call.Depth != 0) {
      if (trace::IsRelease(In[i]))
        for (std::size_t ch = 1; ch <= 32; ++ch) flush(ch);
      out.push_back(In[i]);
      continue;
    }
    std::size_t end = i;
    trace::Outcome o;
    while (!(trace::ReadOutcome(In[end], o) && o.Depth == 0)) ++end;
    std::string key;
    for (std::size_t k = i; k <= end; ++k) key += std::string(trace::Body(In[k])) + "\n";
    const std::string at = In[i].substr(0, In[i].find(' ', In[i].find_first_not_of(' ')));
    Channel& c = channels[static_cast<std::size_t>(call.Ch)];
    if (call.Ch != 0 && key == c.Last) {
      if (c.Count++ == 0) c.FirstAt = at;
      c.LastAt = at;
    } else {
      if (call.Ch != 0) {
        flush(static_cast<std::size_t>(call.Ch));
        c.Last = key;
      }
      out.insert(out.end(), In.begin() + static_cast<std::ptrdiff_t>(i),
                 In.begin() + static_cast<std::ptrdiff_t>(end) + 1);
    }
    i = end;
  }
  return out;
}

// A host call's lines, as a traced driver writes them for it.
Lines CallLines(const std::function<void(TVM30Driver&)>& Calls, uint8_t Ch = 0, const ChannelState& State = {}) {
  drvtest::ModeFileSandbox box;
  fake::Dispatcher port;
  Lines lines;
  trace::Settings s;
  s.Lines = [&](const std::string& L) { lines.push_back(L); };
  Lines made;
  {
    TTracedDriver d(nullptr, &port, nullptr, s, [] { return int64_t{0}; });
    if (Ch != 0) d.Restore(Ch, State);
    lines.clear();
    Calls(d);
    made = lines; // not the release's
  }
  return made;
}

// An again line stands for the calls it counts: each is made, and one whose lines differ from
// the block it repeats is named with its line, which repeat it is and the again line's place.
TEST(Replay, AgainLinesAreTheCallsTheyStandFor) {
  const RecordedDay day = Day(1);
  const Lines folded = Fold(day.Own);
  ASSERT_LT(folded.size(), day.Own.size() * 2 / 3);
  const replay::Verdict whole = Replayed(Text(kOwnHeader, day.Own));
  const replay::Verdict v = Replayed(Text(kOwnHeader, folded));
  EXPECT_TRUE(v.Matched()) << replay::Report("folded", v);
  EXPECT_EQ(v.Calls, whole.Calls);
  EXPECT_EQ(v.Exchanges, whole.Exchanges);

  // A cycle of two calls, counted five more times.
  Lines cycle = CallLines([](TVM30Driver& D) {
    D.GetLinkState(2);
    double volume, money;
    D.GetFilling(2, 0, &volume, &money);
  });
  ASSERT_EQ(cycle.size(), 4u);
  cycle.push_back("        0.000 ch02 again 5 of 2 until 1.000");
  const replay::Verdict c = Replayed(Text(kOwnHeader, cycle));
  EXPECT_TRUE(c.Matched()) << replay::Report("cycle", c);
  EXPECT_EQ(c.Calls, 7u);
  cycle.back() = "        0.000 ch02 again 5 of 3 until 1.000";
  const replay::Verdict three = Replayed(Text(kOwnHeader, cycle));
  EXPECT_NE(three.Problem.find("line 6 repeats the channel's last 3 calls, and the file has 2 before it"),
            std::string::npos)
      << three.Problem;

  // The averaged volume moves on at each call: its repeat gives the host another figure.
  ChannelState filling;
  filling.Price = 10;
  filling.Volume = 2;
  filling.Money = 20;
  Lines moving{trace::HeaderLine("2025-01-30T14:02:11.000Z", "v2.50", "test", std::vector<int32_t>(32, 2), true),
               "        0.000 " + trace::StateLine(2, filling)};
  for (const std::string& l : CallLines(
           [](TVM30Driver& D) {
             double money;
             D.GetAveragedFilling(2, 0, &money);
           },
           2, filling))
    moving.push_back(l);
  moving.push_back("        0.000 ch02 again 3 of 1 until 1.000");
  const replay::Verdict m = Replayed(Text("# a file begun in the middle of the driver's life", moving));
  ASSERT_TRUE(m.First) << replay::Report("moving", m);
  EXPECT_EQ(m.First->At.Line, 5u);
  EXPECT_EQ(m.First->Note, "the call 1 of 3 that the again line 6 stands for");
  EXPECT_NE(replay::Report("moving", m).find("line 5 (the call 1 of 3 that the again line 6 stands for)"),
            std::string::npos)
      << replay::Report("moving", m);
}

// A recorded exchange that the driver never makes, and lines of no kind at all.
TEST(Replay, MissingExchangesAndUnreadableLinesAreReported) {
  const RecordedDay day = Day(2);
  Lines extra = day.Own;
  const auto release =
      std::find_if(extra.begin(), extra.end(), [](const std::string& L) { return trace::IsRelease(L); });
  ASSERT_NE(release, extra.end());
  const std::size_t at = static_cast<std::size_t>(release - extra.begin());
  extra.insert(release, "        9.000 ch05 > 10");
  const replay::Verdict v = Replayed(Text(kOwnHeader, extra));
  ASSERT_TRUE(v.First) << replay::Report("day", v);
  EXPECT_EQ(v.First->At.Line, at + 2);
  EXPECT_EQ(v.First->Ch, 5);
  EXPECT_EQ(v.First->Expected, "10");
  EXPECT_EQ(v.First->Actual, "nothing (the driver made no more exchanges)");

  Lines garbled = day.Recorder;
  garbled.insert(garbled.begin() + 3, "        0.100 ch02 }} 10");
  const replay::Verdict bad = Replayed(Text(kRecorderHeader, garbled));
  EXPECT_NE(bad.Problem.find("line 5 "), std::string::npos) << bad.Problem;
  EXPECT_FALSE(bad.Matched());
}

// Lines that no driver wrote are a trace that cannot be read (exit code 2), never a difference
// and never an index: channels outside 1..32, a time that milliseconds in 64 bits cannot hold,
// an argument that is no value of its parameter's type.
TEST(Replay, LinesNoDriverWroteCannotBeRead) {
  const std::string own = kOwnHeader + "\n";
  const std::string recorder = kRecorderHeader + "\n";
  // A call with its outcome (any: the call is refused before it is made).
  auto call = [&](const std::string& Call) {
    const std::string ch = Call.rfind("ch", 0) == 0 ? Call.substr(0, 5) : "";
    const std::string op = Call.substr(Call.find("call ") + 5, Call.find('(') - Call.find("call ") - 5);
    return own + "        0.000 " + Call + "\n        0.000 " + ch + "ret " + op + "\n";
  };
  struct Case {
    const char* Name;
    std::string Trace;
    std::string Said; // in the problem
  } const cases[] = {
      {"an exchange on channel 40", "ch40 > 30\nch40 > 70\n", "line 1 is on channel 40"},
      {"an exchange on channel 0", recorder + "ch00 < wait=50 max=255: --\n", "line 2 is on channel 0"},
      {"a link state of channel 99", recorder + "ch01 > 30\nch99 link 0\n", "line 3 is on channel 99"},
      {"a time too long", "999999999999999999.000 ch01 > 10\n", "line 1 "},
      {"the longest time there is, and one more", "999999999999999.999 ch01 > 10\n1000000000000000.000 ch01 > 10\n",
       "line 2 "},
      {"an integer beyond 64 bits", call("ch01 call GetStatus(1, 0, 99999999999999999999)"),
       "line 2: argument 3 of GetStatus"},
      {"an integer beyond 32 bits", call("ch01 call Stop(1, 0, 4294967296)"), "line 2: argument 3 of Stop"},
      {"a byte above 255", call("call AttachChannel(256)"), "line 2: argument 1 of AttachChannel"},
      {"a negative byte", call("call GetStatusWord(-1, 0)"), "line 2: argument 1 of GetStatusWord"},
      {"a figure beyond a double", call("ch01 call SetPrice(1, 0, 0, 0, 0, 1e999)"), "line 2: argument 6 of SetPrice"},
      {"a number after a space", call("ch01 call Stop( 1, 0, 0)"), "line 2: argument 1 of Stop"},
  };
  for (const Case& c : cases) {
    const replay::Verdict v = Replayed(c.Trace);
    EXPECT_FALSE(v.First) << c.Name << ": " << replay::Report("t", v);
    EXPECT_NE(v.Problem.find(c.Said), std::string::npos) << c.Name << ": " << v.Problem;
  }
}

// An unreadable line in the report: escaped and cut short (trace::Quoted), never raw and whole.
TEST(Replay, AnUnreadableLineIsQuotedCutShortAndEscaped) {
  const std::string line = "\x1B]0;owned\x07\x1B[2J" + std::string(200000, 'A');
  const replay::Verdict v = Replayed(kRecorderHeader + "\nch01 > 30\n" + line + "\n");
  const std::string report = replay::Report("t", v);
  EXPECT_NE(report.find("line 3 "), std::string::npos) << report;
  EXPECT_NE(report.find("\\x1B]0;owned\\x07\\x1B[2J"), std::string::npos) << report;
  EXPECT_LT(report.size(), 400u);
  EXPECT_EQ(report.find_first_of("\x1B\x07"), std::string::npos);
}

} // namespace
