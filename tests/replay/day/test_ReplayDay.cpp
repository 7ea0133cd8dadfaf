// A station's day, end to end: 32 dispensers on the simulator, each polled 5 times a second and
// filling 10 % of the time, traced by the driver into its files with the default limit and
// generations, on a manual clock (no waiting: a day passes in minutes). The day's files keep it
// whole within the disk the trace may take, replay without a difference as a chain and each file
// alone, and the figures of their polls are the simulator's own: every filling's volume and money,
// and each counter's advance.
//
// Its own program (ctest label "day"): a day of 13.8 million polls takes minutes. VESK_DAY_SECONDS
// makes the day shorter (the sanitizer builds run a quarter of an hour of it).
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/TracedDriver.h"
#include "replay/Replay.h"
#include "sim/Forecourt.h"
#include "tests/support/ModeFileSandbox.h"
#include "tests/support/PauseHook.h"
#include "tests/support/ScratchDir.h"
#include "trace/TraceInput.h"
#include "trace/TraceLines.h"

namespace {

constexpr int kChannels = 32;
constexpr int64_t kRoundMs = 200;            // 5 polls a second on each channel
constexpr int kRoundsBetweenFillings = 1575; // a filling of 20 l (31.5 s at 40 l/min) every 315 s: 10 %
constexpr int64_t kPriceCents = 4560;
constexpr uint64_t kDiskGoal = 256ull * 1024 * 1024; // all the files of the day

int64_t DaySeconds() {
  const char* v = std::getenv("VESK_DAY_SECONDS");
  return v && std::atoll(v) > 0 ? std::atoll(v) : 24 * 3600;
}

// What the trace's poll lines say of a channel's fillings: each filling's last figures.
struct Fillings {
  int Count = 0;
  int64_t Volume = 0; // hundredths, all the fillings
  int64_t Money = 0;  // cents
  bool MoneyIsVolumesAtPrice = true;
};

int64_t Hundredths(const std::string& Line, const std::string& Key) {
  const std::size_t at = Line.find(" " + Key + "=");
  double v = 0;
  if (at == std::string::npos) return -1;
  const std::size_t from = at + Key.size() + 2;
  trace::ReadFigure(std::string_view(Line).substr(from, Line.find(' ', from) - from), v);
  return static_cast<int64_t>(v * 100 + 0.5);
}

TEST(ReplayDay, ADayOf32ChannelsIsKeptWholeReplaysAndShowsTheSimulatorsFigures) {
  const int64_t seconds = DaySeconds();
  const auto began = std::chrono::steady_clock::now();
  drvtest::ScratchDir dir;
  const std::string path = dir.Path("vesk.log");
  std::array<int64_t, kChannels + 1> counters{};
  std::array<uint32_t, kChannels + 1> completed{};
  uint64_t calls = 0;
  {
    drvtest::ModeFileSandbox box;
    sim::ManualClock clock;
    drvtest::ScopedPauseHook pauses([&](uint32_t Ms) { clock.Advance(Ms); });
    sim::Forecourt forecourt(clock);
    trace::Settings settings; // the default limit and generations
    settings.Path = path;
    TTracedDriver d(nullptr, &forecourt, nullptr, settings, [&] { return clock.NowMs() * 1000; });
    auto call = [&](auto&& Op) {
      ++calls;
      Op();
    };
    for (int ch = 1; ch <= kChannels; ++ch) {
      call([&] { d.AttachChannel(static_cast<uint8_t>(ch)); });
      call([&] { d.SetPrice(ch, 0, 0, 0, 0, static_cast<double>(kPriceCents) / 100); });
    }
    const int64_t rounds = seconds * 1000 / kRoundMs;
    for (int64_t round = 0; round < rounds; ++round) {
      clock.Advance(kRoundMs);
      for (int ch = 1; ch <= kChannels; ++ch) {
        // Each channel's fillings begin at a time of its own; the last minute begins none, so
        // that every filling has ended by the end of the day.
        if ((round + ch * 47) % kRoundsBetweenFillings == 0 && round < rounds - 60000 / kRoundMs) {
          call([&] { d.PresetVolume(ch, 0, 0, 0, 20.0); });
          call([&] { d.Start(ch, 0, 0); });
        }
        DispenserStatus st{};
        call([&] { d.GetStatus(static_cast<uint8_t>(ch), 0, 0, &st); });
      }
    }
    for (int ch = 1; ch <= kChannels; ++ch) {
      const sim::DispenserView v = forecourt.At(ch).View();
      counters[ch] = v.Totalizer;
      completed[ch] = v.CompletedFillings;
    }
  }
  const double recordS = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

  // The files of the day: the trace and its generations.
  std::vector<std::string> files;
  uint64_t bytes = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path("")))
    if (e.path().filename().string().rfind("vesk.log", 0) == 0) {
      files.push_back(e.path().string());
      bytes += e.file_size();
    }
  EXPECT_LE(bytes, kDiskGoal);
  trace::TraceInput in;
  std::string error;
  ASSERT_TRUE(in.Open(files, error)) << error;
  EXPECT_TRUE(in.Gaps().empty());
  ASSERT_TRUE(in.Files().front().Header);
  EXPECT_EQ(in.Files().front().Header->PreviousSerial, 0u)
      << "the day's first file is gone: " << files.size() << " files kept, " << bytes << " bytes";
  EXPECT_LE(files.size(), 1 + trace::kDefaultGenerations);

  // The figures of the trace's polls, filling by filling: the last ones before each start.
  std::array<Fillings, kChannels + 1> traced{};
  std::array<int64_t, kChannels + 1> volume{}, money{};
  auto close = [&](int Ch) {
    if (volume[Ch] <= 0) return;
    Fillings& f = traced[Ch];
    ++f.Count;
    f.Volume += volume[Ch];
    f.Money += money[Ch];
    if (money[Ch] != (volume[Ch] * kPriceCents + 50) / 100) f.MoneyIsVolumesAtPrice = false;
    volume[Ch] = money[Ch] = 0;
  };
  for (trace::InputLine l; in.Next(l);) {
    trace::Call c;
    if (trace::ReadCall(l.Text, c) && c.Depth == 0 && c.Op == "Start") close(c.Ch);
    const std::string_view body = trace::Body(l.Text);
    if (body.size() < 10 || body.substr(4, 6) != " poll ") continue;
    const int ch = std::atoi(std::string(body.substr(2, 2)).c_str());
    const int64_t v = Hundredths(l.Text, "volume");
    if (v > volume[ch]) {
      volume[ch] = v;
      money[ch] = Hundredths(l.Text, "money");
    }
  }
  EXPECT_EQ(in.Error(), "");
  for (int ch = 1; ch <= kChannels; ++ch) {
    close(ch);
    EXPECT_EQ(traced[ch].Count, static_cast<int>(completed[ch])) << "channel " << ch;
    EXPECT_EQ(traced[ch].Volume, counters[ch]) << "channel " << ch;
    EXPECT_TRUE(traced[ch].MoneyIsVolumesAtPrice) << "channel " << ch;
  }
  EXPECT_GT(traced[1].Count, 0);

  const auto replayFrom = std::chrono::steady_clock::now();
  const replay::Verdict v = replay::ReplayFiles(files);
  const double replayS = std::chrono::duration<double>(std::chrono::steady_clock::now() - replayFrom).count();
  EXPECT_TRUE(v.Matched()) << replay::Report("day", v);
  EXPECT_EQ(v.Calls, calls);
  // Each file alone, from the state it begins with: together they make every call of the day.
  uint64_t alone = 0;
  for (const std::string& f : files) {
    const replay::Verdict one = replay::ReplayFiles({f});
    EXPECT_TRUE(one.Matched()) << replay::Report(f, one);
    alone += one.Calls;
  }
  EXPECT_EQ(alone, calls);
  std::printf("a day of %lld s: %llu calls, %zu files, %.1f MiB; recorded in %.1f s, replayed in %.1f s (as a chain)\n",
              static_cast<long long>(seconds), static_cast<unsigned long long>(calls), files.size(),
              static_cast<double>(bytes) / (1024.0 * 1024.0), recordS, replayS);
}

} // namespace
