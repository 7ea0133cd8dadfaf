// vesk-watch's start on a long trace: the board is made from the whole current file, which may be
// as large as the trace's limit (64 MiB by default). A file of that size in the lines the
// driver's trace writes for 32 polled channels (each poll a block of its call, its read with the
// duration, the poll line and the return; a channel filling 10 % of the time, the other polls
// idle, none folded: the most lines a MiB can hold) is read by the follower of the live board and
// by the trace input of --once, each into the board's model, and timed (best of three).
//
//   vesk_bench_watch [MiB...]        (default 16 64)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "trace/TraceInput.h"
#include "watch/BoardView.h"
#include "watch/Station.h"
#include "watch/TraceFollow.h"

namespace {

constexpr int kChannels = 32;

// Writes at least Bytes of trace to File; the lines it wrote.
uint64_t Write(const std::string& File, uint64_t Bytes) {
  std::FILE* f = std::fopen(File.c_str(), "wb");
  if (!f) return 0;
  std::fputs("# vesk trace file 1; begun 2026-12-19T08:00:00.000Z (local +03:00); the first file; limit 64 MiB, 8 "
             "generations\n# vesk trace 2026-12-19T08:00:00.000Z; driver v2.50#Протокол к VESK-01 2.50.0 "
             "(C:\\Station\\VESK.dll); modes 2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2; "
             "times in seconds since the start\n",
             f);
  uint64_t written = 0, lines = 2;
  char buf[1024];
  for (long round = 0; written < Bytes; ++round) {
    const long ms = round * 200;
    for (int ch = 1; ch <= kChannels; ++ch) {
      const long into = (round + ch * 47) % 1500;
      const bool filling = into < 150;
      const long volume = filling ? into * 2000 / 150 : 0;
      const long money = (volume * 4560 + 50) / 100;
      const int n =
          std::snprintf(buf, sizeof buf,
                        "%9ld.%03ld ch%02d call GetStatus(%d, 0, 0)\n"
                        "%9ld.%03ld+%d.%03d ch%02d < wait=50 max=255: %s\n"
                        "%9ld.%03ld ch%02d poll status=%s trailer=00 limit=%s volume=%ld.%02ld money=%ld.%02ld\n"
                        "%9ld.%03ld ch%02d ret GetStatus\n",
                        ms / 1000, ms % 1000, ch, ch, ms / 1000, ms % 1000, 2 + ch % 7, (ch * 137) % 1000, ch,
                        filling ? "03 0E 00 00 20 00 00 39 23 00 00 75 01" : "03 00 00 00 00 00 00 00 01 00", ms / 1000,
                        ms % 1000, ch, filling ? "D9" : "C0", filling ? "20" : "0", volume / 100, volume % 100,
                        money / 100, money % 100, ms / 1000, ms % 1000, ch);
      std::fwrite(buf, 1, static_cast<std::size_t>(n), f);
      written += static_cast<uint64_t>(n);
      lines += 4;
    }
  }
  std::fclose(f);
  return lines;
}

class Feed : public watch::TraceFollow::Sink {
public:
  explicit Feed(watch::Station& S) : To(S) {}
  void Line(std::string_view Text) override { To.Line(Text); }
  void FileBegins(bool) override {}

private:
  watch::Station& To;
};

template <class Read> double BestSeconds(Read R) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    R();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

} // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
  if (sizes.empty()) sizes = {16, 64};
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("vesk-bench-watch-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(dir);

  std::printf("vesk-watch's start: the board made from the whole current file (32 channels' polls, unfolded)\n");
  std::printf("%7s %10s %12s %10s %12s %10s\n", "MiB", "lines", "follow s", "MiB/s", "--once s", "MiB/s");
  for (const long mib : sizes) {
    const std::string file = (dir / "station.log").string();
    const uint64_t lines = Write(file, static_cast<uint64_t>(mib) << 20);
    const double size = static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0);
    bool same = true;
    const double follow = BestSeconds([&] {
      watch::Station s;
      Feed feed(s);
      watch::TraceFollow(file).Poll(feed);
      same = same && s.At(kChannels).Seen;
    });
    const double once = BestSeconds([&] {
      watch::Station s;
      trace::TraceInput in;
      std::string error;
      if (!in.Open({file}, error)) return;
      for (trace::InputLine line; in.Next(line);) s.Line(line.Text);
      same = same && s.At(kChannels).Seen;
    });
    std::printf("%7.1f %10llu %12.3f %10.0f %12.3f %10.0f%s\n", size, static_cast<unsigned long long>(lines), follow,
                size / follow, once, size / once, same ? "" : "  (the board was not made)");
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
