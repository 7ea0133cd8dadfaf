// The trace's file: what a write costs the host call that makes it, and what the compression of
// the kept generations costs and gains. Plain C++, so the same program runs natively and as a
// Windows program under wine (where file calls cost more).
//
//   vesk_bench_trace_file [rounds, default 21]
//
// The text written and compressed is the driver's own trace of filling polls: the traced driver
// polled on 32 channels, each reply's volume a step further than the last, on a clock that
// moves 200 ms a round (a station polling 5 times a second), which is what a busy station's
// trace is mostly made of once idle repeats are folded. Figures: the best of the batches
// (bench/Timing.h); a rotation's and a compression slice's cost are timed one by one.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchDispatchers.h"
#include "bench/Timing.h"
#include "driver/TracedDriver.h"
#include "platform/Pause.h"
#include "trace/Compression.h"
#include "trace/Generations.h"
#include "trace/TraceFile.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kChannels = 32;
constexpr double kMiB = 1024.0 * 1024.0;

double MicrosecondsSince(Clock::time_point Start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - Start).count();
}

// The driver's trace of Polls rounds of filling polls on every channel, as the file holds it.
std::string FillingTrace(const fs::path& Path, int Polls) {
  bench::ImmediateDispatcher port;
  int64_t now = 0;
  trace::Settings settings;
  settings.Path = Path.string();
  settings.LimitBytes = trace::kMaxLimitMiB * 1024 * 1024;
  {
    TTracedDriver driver(nullptr, &port, nullptr, settings, [&now] { return now; });
    for (int ch = 1; ch <= kChannels; ++ch) driver.SetPrice(static_cast<uint8_t>(ch), 0, 0, 0, 0, 45.60 + ch / 100.0);
    for (int i = 0; i < Polls; ++i) {
      for (int ch = 1; ch <= kChannels; ++ch) {
        // Each channel fills at its own pace: 0.13 to 0.44 l a poll, a new filling every 400 polls.
        const int64_t volume = (i % 400) * (13 + ch % 32);
        port.SetReply(static_cast<uint8_t>(ch), sim::wire::StatusReply10(0x0C, 23940, volume, 0x02, 0x01));
        DispenserStatus st{};
        driver.GetStatus(static_cast<uint8_t>(ch), 0, 0, &st);
        now += 200000 / kChannels;
      }
    }
  }
  std::string text;
  trace::ReadTraceText(Path.string(), text);
  std::error_code ignored;
  fs::remove(Path, ignored);
  return text;
}

// Blocks of a host call's lines, cut from the trace at its poll's call lines.
std::vector<std::string> Blocks(const std::string& Text) {
  std::vector<std::string> blocks;
  std::size_t at = Text.find(" call GetStatus(");
  while (at != std::string::npos) {
    const std::size_t start = Text.rfind('\n', at) + 1;
    const std::size_t next = Text.find(" call GetStatus(", at + 1);
    const std::size_t end = next == std::string::npos ? Text.size() : Text.rfind('\n', next) + 1;
    blocks.push_back(Text.substr(start, end - start));
    at = next;
  }
  return blocks;
}

void RemoveTrace(const fs::path& Path) {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(Path.parent_path(), ignored))
    if (entry.path().filename().string().rfind(Path.filename().string(), 0) == 0) fs::remove(entry.path(), ignored);
}

} // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  plat::SetPauseHook([](uint32_t) {});
  const fs::path dir = fs::temp_directory_path();
  const fs::path file = dir / "vesk-bench-tracefile.log";
  RemoveTrace(file);

  const std::string text = FillingTrace(file, 1000);
  const std::vector<std::string> blocks = Blocks(text);
  if (blocks.empty()) return 1;
  std::printf("The text: the driver's own lines of %zu filling polls, %.0f bytes a poll\n", blocks.size(),
              static_cast<double>(text.size()) / static_cast<double>(blocks.size()));

  // A write of one poll's block, and a folded call's write (the maker makes nothing).
#ifdef _WIN32
  const std::string nullDevice = "NUL";
#else
  const std::string nullDevice = "/dev/null";
#endif
  constexpr int kWrites = 2000;
  std::printf("\nA write of a poll's lines (best of %d batches of %d), ns per write\n", rounds, kWrites);
  std::printf("%-34s %12s %12s\n", "", "to a file", ("to " + nullDevice).c_str());
  double blockNs[2] = {0, 0};
  double foldedNs[2] = {0, 0};
  for (int target = 0; target < 2; ++target) {
    trace::FileOptions options;
    options.LimitBytes = trace::kMaxLimitMiB * 1024 * 1024;
    trace::TraceFile trace(target == 0 ? file.string() : nullDevice, options);
    std::size_t i = 0;
    blockNs[target] = bench::BestOf([&] { trace.Write(blocks[i++ % blocks.size()]); }, kWrites, rounds);
    foldedNs[target] = bench::BestOf([&] { trace.WriteMade([] { return std::string(); }); }, kWrites, rounds);
    RemoveTrace(file);
  }
  std::printf("%-34s %12.0f %12.0f\n", "a poll's block", blockNs[0], blockNs[1]);
  std::printf("%-34s %12.0f %12.0f\n", "a folded call (nothing to write)", foldedNs[0], foldedNs[1]);

  // The compression alone: a generation of the text, slice by slice.
  const fs::path plain = dir / "vesk-bench-tracefile.plain";
  const fs::path gz = dir / "vesk-bench-tracefile.plain.gz";
  {
    std::string generation;
    while (generation.size() < 8 * 1024 * 1024) generation += text;
    plat::AppendFile out;
    std::string why;
    if (!out.Open(plain.string(), why) || !out.Append(generation.data(), generation.size(), why)) return 1;
  }
  const double plainBytes = static_cast<double>(fs::file_size(plain));
  double bestUs = 1e300, sliceMax = 0, sliceMean = 0;
  uint64_t gzBytes = 0;
  for (int r = 0; r < std::min(rounds, 5); ++r) {
    trace::Compression job;
    std::string why;
    if (!job.Start(plain.string(), gz.string(), why)) return 1;
    const Clock::time_point start = Clock::now();
    int slices = 0;
    double most = 0;
    for (;;) {
      const Clock::time_point at = Clock::now();
      const trace::Compression::Step step = job.Slice(trace::TraceFile::kSliceBytes, why);
      most = std::max(most, MicrosecondsSince(at));
      ++slices;
      if (step != trace::Compression::Step::More) break;
    }
    const double us = MicrosecondsSince(start);
    if (us < bestUs) {
      bestUs = us;
      sliceMean = us / slices;
      sliceMax = most;
    }
    gzBytes = job.Written();
  }
  std::printf("\nThe compression of a kept file (gzip, zlib's default level), %.1f MiB of the text, best of %d\n",
              plainBytes / kMiB, std::min(rounds, 5));
  std::printf("  %-52s %10.1f MB/s\n", "speed", plainBytes / bestUs);
  std::printf("  %-52s %10.1f x (%.2f MiB)\n", "ratio", plainBytes / static_cast<double>(gzBytes),
              static_cast<double>(gzBytes) / kMiB);
  char slice[64];
  std::snprintf(slice, sizeof slice, "a slice of %u KiB, its mean",
                static_cast<unsigned>(trace::TraceFile::kSliceBytes / 1024));
  std::printf("  %-52s %10.1f us (at most %.1f)\n", slice, sliceMean, sliceMax);
  std::printf("  %-52s %10.0f\n", "writes of a poll's block a generation of 32 MiB takes",
              32 * kMiB / (static_cast<double>(text.size()) / static_cast<double>(blocks.size())));
  std::printf("  %-52s %10.0f\n", "writes its compression takes",
              32 * kMiB / static_cast<double>(trace::TraceFile::kSliceBytes) + 2);
  std::error_code ignored;
  fs::remove(plain, ignored);
  fs::remove(gz, ignored);

  // Writes through rotations, one by one: the plain ones, those that carry a slice of the
  // compression, and those that rotate (moving every kept generation one up).
  {
    trace::FileOptions options;
    options.LimitBytes = 1024 * 1024;
    options.Generations = trace::kDefaultGenerations;
    trace::TraceFile trace(file.string(), options);
    std::vector<double> us;
    const std::size_t writes = static_cast<std::size_t>(40 * options.LimitBytes / (text.size() / blocks.size()));
    us.reserve(writes);
    for (std::size_t i = 0; i < writes; ++i) {
      const Clock::time_point at = Clock::now();
      trace.Write(blocks[i % blocks.size()]);
      us.push_back(MicrosecondsSince(at));
    }
    // The first write takes stock of the files beside the trace (none here).
    const double first = us.front();
    std::vector<double> sorted(us.begin() + 1, us.end());
    std::sort(sorted.begin(), sorted.end());
    // The 40 longest: the rotations, each moving the kept files one up, once 32 are kept.
    double rotations = 0;
    for (std::size_t i = sorted.size() - 40; i < sorted.size(); ++i) rotations += sorted[i] / 40;
    auto at = [&](double Q) { return sorted[static_cast<std::size_t>(Q * static_cast<double>(sorted.size() - 1))]; };
    std::printf("\n%zu writes of a poll's block through 40 rotations of 1 MiB files, %u generations kept\n", writes,
                options.Generations);
    std::printf("  %-52s %10.1f us\n", "median", at(0.5));
    std::printf("  %-52s %10.1f us\n", "99th percentile", at(0.99));
    std::printf("  %-52s %10.1f us\n", "99.9th percentile", at(0.999));
    std::printf("  %-52s %10.1f us\n", "the 40 longest (the rotations), their mean", rotations);
    std::printf("  %-52s %10.1f us\n", "the longest", sorted.back());
    std::printf("  %-52s %10.1f us\n", "the first (the files beside it looked up)", first);
  }
  RemoveTrace(file);

  // What the defaults hold at the ratio measured: the day of the goal (32 channels polled 5 times
  // a second, filling 10 % of the time) at the plain sizes expected after folding.
  const double ratio = plainBytes / static_cast<double>(gzBytes);
  const double limit = static_cast<double>(trace::kDefaultLimitMiB) * kMiB;
  const double bound = limit * static_cast<double>(trace::kBoundLimits);
  std::printf("\nThe defaults: %llu MiB a file, %u generations, at most %.0f MiB in all; at the ratio measured\n",
              static_cast<unsigned long long>(trace::kDefaultLimitMiB), trace::kDefaultGenerations, bound / kMiB);
  std::printf("  %-24s %12s %12s %18s\n", "plain text a day", "files a day", "days kept", "a day's disk, most");
  for (double mb : {250.0, 400.0, 800.0}) {
    const double day = mb * 1e6;
    const double filesPerDay = day / limit;
    // The current file at its limit, the newest kept one still plain with its compression
    // beside it, the rest compressed; generations and the bound, whichever binds first.
    const double keptByBound = (bound - 2 * limit - 2 * limit) / (limit / ratio);
    const double kept = std::min(static_cast<double>(trace::kDefaultGenerations), keptByBound + 1);
    const double days = (kept + 1) / filesPerDay;
    // The current file, the newest kept one while it is compressed, the others compressed.
    const double dayDisk = filesPerDay <= 1 ? day : 2 * limit + (filesPerDay - 1) * limit / ratio;
    std::printf("  %-24s %12.1f %12.1f %14.0f MiB\n", (std::to_string(static_cast<int>(mb)) + " MB").c_str(),
                filesPerDay, days, dayDisk / kMiB);
  }
  return 0;
}
