// The driver's own cost per operation: each operation that exchanges, through a dispatcher that
// answers at once and with the pauses hooked out, against the same dispatcher calls made
// directly. The driver and its bare calls take turns, and each figure is the best of its
// batches (bench/Timing.h). Plain C++, so the same program runs natively and as a Windows
// program under wine.
//
//   vesk_bench_overhead [rounds, default 101]
//
// Goal: a poll costs under 1 us and under 3 times its bare dispatcher calls. The same poll through
// the C interface (vesk_get_status on a C port that answers at once) follows, with what the
// interface adds to the table's own poll.
//
// Then the same polls with the driver's own trace on (the driver the factories make when
// VESK_TRACE is set), written to a file and to the null device: the trace's cost per poll and
// the allocations it makes, for a poll that repeats the one before (folded) and for one whose
// reply is new (written). Last, the goal's station on a clock of the trace's own (32 channels
// polled 5 times a second, each filling 10% of the time): the bytes an idle and a filling poll
// add to the file, the ratio zlib compresses the text by, and the hours of it that the default
// settings (trace/TraceSettings.h) keep.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include <atomic>
#include <new>

#include "bench/BenchDispatchers.h"
#include "bench/Timing.h"
#include "driver/TracedDriver.h"
#include "driver/VM30.h"
#include "platform/CriticalSection.h"
#include "platform/FpuMode.h"
#include "platform/Pause.h"
#include "trace/TraceSettings.h"
#include "vesk/veskc.h"

// Every allocation of the program counted, for the trace's allocations per poll.
namespace {
std::atomic<uint64_t> gAllocations{0};
}
void* operator new(std::size_t Size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(Size != 0 ? Size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* Block) noexcept { std::free(Block); }
void operator delete(void* Block, std::size_t) noexcept { std::free(Block); }

// The settings' bound on the whole trace's disk, in limits, where they have one (0: none): a
// settings header without it leaves this one in sight.
namespace bench_defaults {
constexpr uint64_t kBoundLimits = 0;
}
namespace trace {
using namespace bench_defaults;
}

namespace {

constexpr uint8_t kCh = 5;
constexpr double kPrice = 45.60;
constexpr int kCalls = 5000; // per batch

void NoPause(uint32_t) {}

// The dispatcher and the driver as a host holds them: through their interfaces, so every call
// stays virtual as it is across the library boundary.
struct Rig {
  bench::ImmediateDispatcher Dispatcher;
  TVM30* Driver;
  PortDispatcher* Port;

  // Trace: where the driver's own trace goes; none for the plain driver.
  explicit Rig(const bench::ReplyKind* Kind, const std::string& Trace = "") {
    if (Trace.empty()) {
      Driver = new TVM30Driver(nullptr, &Dispatcher);
    } else {
      trace::Settings settings;
      settings.Path = Trace;
      Driver = new TTracedDriver(nullptr, &Dispatcher, nullptr, settings);
    }
    Port = &Dispatcher;
    bench::KeepAlive(Driver);
    bench::KeepAlive(Port);
    Driver->SetPrice(kCh, 0, 0, 0, 0, kPrice);
    if (Kind != nullptr) {
      Dispatcher.SetReply(kCh, Kind->Bytes);
      Dispatcher.SetLinkState(kCh, Kind->LinkState);
      // One poll first, so a state that resets once when nothing has been dispensed yet does
      // so outside the measured loop.
      DispenserStatus warm{};
      Driver->GetStatus(kCh, 0, 0, &warm);
    }
  }
  ~Rig() { delete Driver; }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;
};

// The reply handler of the bare runs: what the least handler would do, with the one dispatcher
// call that the driver's handler makes too (the reply state).
uint8_t gBareLength;
bool VESK_CALL BareAccept(void* Port, uint8_t Ch, const uint8_t*, int32_t, uint8_t* Length, int32_t) {
  gBareLength = *Length;
  const bool accepted = *Length > 4;
  static_cast<PortDispatcher*>(Port)->ReportReplyState(Ch, accepted ? 1 : 3);
  return accepted;
}

// One exchange's dispatcher calls as the driver makes them, without the driver.
void BareExchange(PortDispatcher* Port, uint8_t* Buf, uint8_t SendLen, uint8_t Wait, uint8_t ReplyMax) {
  Port->SetReplyHandler(kCh, ReplyHandler{&BareAccept, Port});
  int32_t r = Port->Exchange(kCh, kCh, Buf, SendLen, Buf, Wait, ReplyMax);
  uint8_t link = Port->QueryLinkState(kCh);
  bench::KeepAlive(r);
  bench::KeepAlive(link);
}

// The driver with the steps of a poll opened up, for the breakdown.
struct StepDriver : TVM30Driver {
  using TVM30Driver::ChannelLock;
  using TVM30Driver::DecodeFilling;
  using TVM30Driver::Figures;
  using TVM30Driver::Transact;
  using TVM30Driver::TVM30Driver;
};

struct Step {
  const char* Name;
  double Ns;
};

// One poll of a reply kind taken apart: each step of GetStatus alone, in a loop of its own,
// beside the whole poll. What the steps do not add up to is the poll's own bookkeeping (the
// argument check, the zeroed receive area, the reply watch, the record's fields) and what the
// steps share when they run together (the caches, the branch predictors).
std::vector<Step> PollSteps(const bench::ReplyKind& Kind, int Rounds) {
  bench::ImmediateDispatcher dispatcher;
  dispatcher.SetReply(kCh, Kind.Bytes);
  dispatcher.SetLinkState(kCh, Kind.LinkState);
  auto* driver = new StepDriver(nullptr, &dispatcher);
  PortDispatcher* port = &dispatcher;
  bench::KeepAlive(port);
  TVM30* table = driver;
  bench::KeepAlive(table);
  driver->SetPrice(kCh, 0, 0, 0, 0, kPrice);
  DispenserStatus rec{};
  table->GetStatus(kCh, 0, 0, &rec);
  const ReplyHandler handler = dispatcher.Installed(kCh);
  uint8_t area[protocol::kReceiveArea] = {};
  const uint8_t length = static_cast<uint8_t>(Kind.Bytes.size());
  std::copy(Kind.Bytes.begin(), Kind.Bytes.end(), area);

  std::vector<Step> steps;
  const auto measure = [&](const char* Name, auto&& Fn) { steps.push_back({Name, bench::BestOf(Fn, kCalls, Rounds)}); };
  measure("the whole poll", [&] {
    table->GetStatus(kCh, 0, 0, &rec);
    bench::KeepAlive(rec);
  });
  measure("channel lock, enter and leave", [&] {
    plat::TLockGuard lock(driver->ChannelLock[kCh]);
    bench::KeepAlive(lock);
  });
  measure("reply handler install", [&] { port->SetReplyHandler(kCh, handler); });
  measure("exchange (install, exchange, reply handler, link state)", [&] {
    const int32_t r = driver->Transact(kCh, 0, area, 0, protocol::kReadWait, protocol::kReadReplyMax);
    bench::KeepAlive(r);
    bench::KeepAlive(area);
  });
  measure("reply decode (layout, state)", [&] {
    bench::KeepAlive(area);
    const protocol::StatusReply reply = protocol::ParseStatusReply(area, length);
    const protocol::StateMapping state = protocol::MapState(reply.State);
    bench::KeepAlive(reply);
    bench::KeepAlive(state);
  });
  measure("turn of the figures, take, wait, pass", [&] {
    TFiguresTurn turn;
    turn.Take(driver->Figures[kCh]);
    turn.Wait();
  });
  measure("FPU scope (modes already right)", [&] {
    plat::TFpuModeScope fpu;
    bench::KeepAlive(fpu);
  });
  const protocol::StatusReply reply = protocol::ParseStatusReply(area, length);
  measure("figures (volume, money, limit)", [&] {
    const protocol::StateMapping state = protocol::MapState(reply.State);
    rec.StatusCode = state.Code;
    if (state.DataValid && reply.CarriesFigures) driver->DecodeFilling(kCh, reply, rec);
    bench::KeepAlive(rec);
  });
  delete driver;
  return steps;
}

// A C host's port that answers at once: a read gets its reply, the link is up.
struct CPort {
  std::vector<uint8_t> Reply;

  static int32_t VESK_CALL Exchange(void* User, uint8_t, uint8_t* Buffer, uint8_t, uint8_t, uint8_t ReplyMax,
                                    uint8_t* ReplyLen) {
    if (ReplyMax == 0) return 0;
    const std::vector<uint8_t>& r = static_cast<CPort*>(User)->Reply;
    std::memcpy(Buffer, r.data(), r.size());
    *ReplyLen = static_cast<uint8_t>(r.size());
    return 0;
  }
  static int32_t VESK_CALL LinkState(void*, uint8_t, uint8_t* State) {
    *State = 1;
    return 0;
  }
  vesk_port Port() { return vesk_port{this, &Exchange, &LinkState, nullptr, nullptr, nullptr}; }
};

struct Row {
  std::string Op;
  double DriverNs;
  double BareNs; // < 0: no dispatcher call
  bool Poll;
};

// ---- The trace on

#ifdef _WIN32
const char* const kNullDevice = "NUL";
#else
const char* const kNullDevice = "/dev/null";
#endif

// Replies of a filling, each a volume step further than the one before: no poll repeats another.
std::vector<std::vector<uint8_t>> RisingReplies(int Count) {
  std::vector<std::vector<uint8_t>> r;
  for (int i = 0; i < Count; ++i) r.push_back(sim::wire::StatusReply13(0x0E, 400000, 23940, 100 + i * 13, 0x02, 0x01));
  return r;
}

// Each poll against the plain driver's, taking turns; fewer, shorter batches, as the traced ones
// write to a file. A reply kind polled again and again folds; a filling whose reply is new at
// every poll is written.
void TraceFigures(int Rounds) {
  constexpr int kTracedCalls = 500;
  const int tracedRounds = Rounds < 21 ? Rounds : 21;
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "vesk-bench-trace.log";
  std::printf("\nThe driver's own trace on: time per poll (best of %d batches of %d), written to %s and to %s, and "
              "the allocations a traced poll makes\n",
              tracedRounds, kTracedCalls, file.string().c_str(), kNullDevice);
  std::printf("%-30s %10s %10s %10s %10s %10s %8s\n", "operation", "plain ns", "file ns", "cost ns", "null ns",
              "cost ns", "allocs");
  struct Kind {
    std::string Name;
    const bench::ReplyKind* Reply; // none: a new filling reply at every poll
  };
  std::vector<Kind> kinds;
  static const std::vector<bench::ReplyKind> replyKinds = bench::StatusReplyKinds();
  for (const bench::ReplyKind& k : replyKinds) kinds.push_back({std::string("GetStatus/") + k.Name + ", folded", &k});
  kinds.push_back({"GetStatus/filling13, written", nullptr});
  const std::vector<std::vector<uint8_t>> rising = RisingReplies(4096);
  static const bench::ReplyKind firstRising{"rising", rising[0], 1};
  for (const Kind& kind : kinds) {
    const bench::ReplyKind& reply = kind.Reply ? *kind.Reply : firstRising;
    double plainNs = 0, fileNs = 0, nullNs = 0;
    uint64_t allocations = 0;
    for (const std::string& path : {std::string(kNullDevice), file.string()}) {
      Rig traced(&reply, path);
      Rig plain(&reply);
      DispenserStatus rec{};
      std::size_t next = 0;
      // Both loops set the reply, so that the difference is the trace's alone.
      auto poll = [&](Rig& R) {
        if (!kind.Reply) R.Dispatcher.SetReply(kCh, rising[next++ % rising.size()]);
        R.Driver->GetStatus(kCh, 0, 0, &rec);
        bench::KeepAlive(rec);
      };
      const bench::PairNs ns = bench::BestOfTurns([&] { poll(traced); }, [&] { poll(plain); }, kTracedCalls,
                                                  tracedRounds);
      (path == kNullDevice ? nullNs : fileNs) = ns.First;
      plainNs = plainNs == 0 ? ns.Second : std::min(plainNs, ns.Second);
      if (path != kNullDevice) {
        constexpr int kCounted = 1000;
        const uint64_t before = gAllocations.load();
        for (int i = 0; i < kCounted; ++i) poll(traced);
        const uint64_t tracedAllocations = gAllocations.load() - before;
        const uint64_t plainBefore = gAllocations.load();
        for (int i = 0; i < kCounted; ++i) poll(plain);
        allocations = (tracedAllocations - (gAllocations.load() - plainBefore)) / kCounted;
      }
    }
    std::printf("%-30s %10.1f %10.1f %10.1f %10.1f %10.1f %8llu\n", kind.Name.c_str(), plainNs, fileNs,
                fileNs - plainNs, nullNs, nullNs - plainNs, static_cast<unsigned long long>(allocations));
  }
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  std::filesystem::remove(file.string() + ".1", ignored);
}

// The clock of the simulated station: the trace's, its pauses and its line's exchanges move it.
std::atomic<int64_t> gStationUs{0};
void StationPause(uint32_t Ms) { gStationUs += int64_t{Ms} * 1000; }

// A line that answers at once on the station's clock, each exchange taking 12.345 ms of it.
struct StationLine : bench::ImmediateDispatcher {
  int32_t VESK_CALL Exchange(uint8_t Ch, uint8_t Ch2, uint8_t* Send, uint8_t SendLen, uint8_t* Reply, uint8_t Wait,
                             uint8_t ReplyMax) override {
    gStationUs += 12345;
    return ImmediateDispatcher::Exchange(Ch, Ch2, Send, SendLen, Reply, Wait, ReplyMax);
  }
};

struct Station {
  uint64_t Polls = 0;
  uint64_t FillingPolls = 0;
  uint64_t Bytes = 0;
  double Seconds = 0; // of the host's time, the trace's writes to the file included
  std::string Text;
};

// The goal's station for Hours of its clock: 32 channels polled 5 times a second each, on lines
// of their own (each channel's poll at its own time of the round). Each channel fills for
// Filling of every ten minutes (a preset, a start, polls with a volume that rises every poll, a
// reset), at a time of its own, and is idle the rest (polls that repeat).
Station RunStation(const std::filesystem::path& Path, double Filling, double Hours) {
  constexpr int kChannels = 32;
  constexpr int64_t kRoundUs = 200000;
  constexpr int kCycle = 3000; // polls: ten minutes
  const int filling = static_cast<int>(Filling * kCycle);
  std::error_code ignored;
  std::filesystem::remove(Path, ignored);
  StationLine line;
  trace::Settings settings;
  settings.Path = Path.string();
  settings.LimitBytes = uint64_t{trace::kMaxLimitMiB} * 1024 * 1024;
  const std::vector<uint8_t> idle = sim::wire::StatusReply10(0x00, 0, 0, 0x02, 0x01);
  Station st;
  plat::SetPauseHook(&StationPause);
  gStationUs = 0;
  const auto began = std::chrono::steady_clock::now();
  {
    TTracedDriver driver(nullptr, &line, nullptr, settings, [] { return gStationUs.load(); });
    for (int ch = 1; ch <= kChannels; ++ch) driver.SetPrice(ch, 0, 0, 0, 0, 45.60 + ch / 100.0);
    const auto rounds = static_cast<int64_t>(Hours * 3600 * 1000000 / kRoundUs);
    for (int64_t round = 0; round < rounds; ++round) {
      for (int ch = 1; ch <= kChannels; ++ch) {
        gStationUs = round * kRoundUs + ch * (kRoundUs / kChannels);
        const int at = static_cast<int>((round + ch * 97) % kCycle); // the channel's place in its cycle
        const bool fills = at < filling;
        const auto c = static_cast<uint8_t>(ch);
        if (fills && at == 0) {
          driver.PresetVolume(ch, 0, 0, 0, 40);
          driver.Start(ch, 0, 0);
        }
        line.SetReply(c, fills ? sim::wire::StatusReply13(0x0E, 4000, 23940, 100 + at * 13 % 3900, 0x02, 0x01) : idle);
        DispenserStatus rec{};
        driver.GetStatus(c, 0, 0, &rec);
        ++st.Polls;
        if (fills) ++st.FillingPolls;
        if (fills && at == filling - 1) driver.Reset(ch, 0, 0, 0);
      }
    }
  }
  st.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  plat::SetPauseHook(&NoPause);
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  st.Text = text.str();
  st.Bytes = st.Text.size();
  std::filesystem::remove(Path, ignored);
  return st;
}

// The text compressed as a kept file is: gzip at zlib's default level.
uint64_t GzipBytes(const std::string& Text) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
  std::vector<unsigned char> out(deflateBound(&z, static_cast<uLong>(Text.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Text.data()));
  z.avail_in = static_cast<uInt>(Text.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int r = deflate(&z, Z_FINISH);
  const uint64_t bytes = z.total_out;
  deflateEnd(&z);
  return r == Z_STREAM_END ? bytes : 0;
}

void StationFigures() {
  constexpr double kMiB = 1024.0 * 1024.0;
  constexpr double kHours = 1;
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "vesk-bench-station.log";
  const Station idle = RunStation(file, 0, kHours);
  const Station filling = RunStation(file, 1, kHours);
  const Station goal = RunStation(file, 0.1, kHours);
  const uint64_t gz = GzipBytes(goal.Text);
  const double ratio = gz != 0 ? static_cast<double>(goal.Bytes) / static_cast<double>(gz) : 1;
  const double perHour = static_cast<double>(goal.Bytes) / kHours;
  const double day = perHour * 24;

  // What the defaults keep: the current file plain, each kept one its limit's text compressed,
  // as many as the generations allow and, where the settings bound the whole trace's disk, as
  // many as fit in it.
  const double limit = static_cast<double>(trace::kDefaultLimitMiB) * kMiB;
  double kept = trace::kDefaultGenerations;
  if (trace::kBoundLimits != 0)
    kept = std::min(kept, std::floor((static_cast<double>(trace::kBoundLimits) - 1) * ratio));
  const double hours = (1 + kept) * limit / perHour;
  const double dayFiles = std::ceil(day / limit);
  const double dayDisk = std::min(day, limit) + std::max(0.0, day - limit) / ratio;

  std::printf("\nThe trace of the goal's station on a clock of its own: 32 channels polled 5 times a second, each "
              "exchange 12.345 ms; %.0f h each\n",
              kHours);
  std::printf("  %-62s %12.1f\n", "bytes a poll, every poll idle (folded)",
              static_cast<double>(idle.Bytes) / static_cast<double>(idle.Polls));
  std::printf("  %-62s %12.1f\n", "bytes a poll, every poll filling (written)",
              static_cast<double>(filling.Bytes) / static_cast<double>(filling.Polls));
  std::printf("  %-62s %12.1f\n", "bytes a poll at the goal's load (filling 10% of the time)",
              static_cast<double>(goal.Bytes) / static_cast<double>(goal.Polls));
  std::printf("  %-62s %12.2f\n", "MiB an hour at the goal's load", perHour / kMiB);
  std::printf("  %-62s %12.1f\n", "MiB a day at the goal's load", day / kMiB);
  std::printf("  %-62s %12.1f\n", "the text's compression by gzip (zlib's default level), times", ratio);
  std::printf("  %-62s %12.2f\n", "microseconds a poll of the host's time, the writes included",
              goal.Seconds * 1e6 / static_cast<double>(goal.Polls));
  std::printf("  defaults: a file of %llu MiB, %u kept", static_cast<unsigned long long>(trace::kDefaultLimitMiB),
              trace::kDefaultGenerations);
  if (trace::kBoundLimits != 0)
    std::printf(", all within %llu MiB", static_cast<unsigned long long>(trace::kBoundLimits * trace::kDefaultLimitMiB));
  std::printf("\n");
  std::printf("  %-62s %12.1f\n", "hours of the goal's load the defaults keep", hours);
  std::printf("  %-62s %12.0f\n", "files a day takes", dayFiles);
  std::printf("  %-62s %12.1f\n", "MiB of disk a day takes, the kept files compressed", dayDisk / kMiB);
  std::printf("  goal (a day kept whole by the defaults, in at most 256 MiB): %s\n",
              hours >= 24 && dayDisk <= 256 * kMiB ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 101;
  if (rounds < 1) rounds = 1;
  plat::SetPauseHook(&NoPause);

  std::vector<Row> rows;
  for (const bench::ReplyKind& kind : bench::StatusReplyKinds()) {
    Rig rig(&kind);
    DispenserStatus rec{};
    uint8_t area[255];
    const bench::PairNs ns = bench::BestOfTurns(
        [&] {
          rig.Driver->GetStatus(kCh, 0, 0, &rec);
          bench::KeepAlive(rec);
        },
        [&] {
          BareExchange(rig.Port, area, 0, 50, 255);
          bench::KeepAlive(area);
        },
        kCalls, rounds);
    rows.push_back({std::string("GetStatus/") + kind.Name, ns.First, ns.Second, true});
  }

  struct Command {
    const char* Name;
    uint8_t SendLen;
    void (*Run)(TVM30&);
  };
  const Command commands[] = {
      {"Start", 1, [](TVM30& D) { D.Start(kCh, 0, 0); }},
      {"PresetVolume", 6, [](TVM30& D) { D.PresetVolume(kCh, 0, 0, 0, 12.34); }},
      {"PresetMoney", 7, [](TVM30& D) { D.PresetMoney(kCh, 0, 0, 0, 45.60); }},
  };
  for (const Command& c : commands) {
    Rig rig(nullptr);
    uint8_t buf[8] = {0x10, 0x03, 0x14, 0x25, 0x36, 0x47, 0x07};
    const bench::PairNs ns = bench::BestOfTurns([&] { c.Run(*rig.Driver); },
                                                [&] {
                                                  BareExchange(rig.Port, buf, c.SendLen, 0, 0);
                                                  bench::KeepAlive(buf);
                                                },
                                                kCalls, rounds);
    rows.push_back({c.Name, ns.First, ns.Second, false});
  }
  {
    static const bench::ReplyKind filling = bench::StatusReplyKinds()[2];
    Rig rig(&filling);
    double volume = 0;
    double money = 0;
    const double ns = bench::BestOf(
        [&] {
          rig.Driver->GetFilling(kCh, 0, &volume, &money);
          bench::KeepAlive(volume);
          bench::KeepAlive(money);
        },
        kCalls, rounds);
    rows.push_back({"GetFilling", ns, -1, false});
  }

  std::printf("Driver overhead: time per operation (best of %d batches of %d), pauses hooked out, dispatcher "
              "answering at once\n",
              rounds, kCalls);
  std::printf("%-24s %12s %12s %8s  %s\n", "operation", "driver ns", "bare ns", "ratio", "goal (poll: <1000 ns, <3x)");
  bool allMet = true;
  for (const Row& r : rows) {
    if (r.BareNs < 0) {
      std::printf("%-24s %12.1f %12s %8s  %s\n", r.Op.c_str(), r.DriverNs, "-", "-", "no dispatcher call");
      continue;
    }
    const double ratio = r.DriverNs / r.BareNs;
    const char* verdict = "-";
    if (r.Poll) {
      const bool met = r.DriverNs < 1000.0 && ratio < 3.0;
      allMet = allMet && met;
      verdict = met ? "met" : "MISSED";
    }
    std::printf("%-24s %12.1f %12.1f %8.2f  %s\n", r.Op.c_str(), r.DriverNs, r.BareNs, ratio, verdict);
  }
  std::printf("poll goal: %s\n", allMet ? "met" : "MISSED");

  // The polls with figures taken apart.
  for (const char* kind : {"filling13", "money13"}) {
    for (const bench::ReplyKind& k : bench::StatusReplyKinds()) {
      if (std::string(k.Name) != kind) continue;
      const std::vector<Step> steps = PollSteps(k, rounds);
      std::printf("\nOne poll of GetStatus/%s by step (best of %d batches of %d each, ns per call)\n", kind, rounds,
                  kCalls);
      double sum = 0;
      for (std::size_t i = 0; i < steps.size(); ++i) {
        std::printf("  %-58s %8.1f\n", steps[i].Name, steps[i].Ns);
        // The install is part of the exchange's figure.
        if (i > 0 && std::string(steps[i].Name) != "reply handler install") sum += steps[i].Ns;
      }
      std::printf("  %-58s %8.1f\n", "the steps without the install, added up", sum);
      std::printf("  %-58s %8.1f\n", "the rest (the poll's own bookkeeping)", steps[0].Ns - sum);
    }
  }

  std::printf("\nThe poll through the C interface (vesk_get_status), against the table's own poll\n");
  std::printf("%-30s %12s %12s %8s\n", "operation", "C ns", "table ns", "added ns");
  for (const bench::ReplyKind& kind : bench::StatusReplyKinds()) {
    if (kind.LinkState != 1) continue;
    CPort port{kind.Bytes};
    const vesk_port callbacks = port.Port();
    vesk_driver* driver = nullptr;
    if (vesk_create(&callbacks, nullptr, &driver) != VESK_OK ||
        vesk_set_price(driver, kCh, 0, 0, 0, 0, kPrice) != VESK_OK)
      return 1;
    Rig rig(&kind);
    vesk_dispenser_status c{};
    DispenserStatus rec{};
    vesk_get_status(driver, kCh, 0, 0, &c);
    const bench::PairNs ns = bench::BestOfTurns(
        [&] {
          vesk_get_status(driver, kCh, 0, 0, &c);
          bench::KeepAlive(c);
        },
        [&] {
          rig.Driver->GetStatus(kCh, 0, 0, &rec);
          bench::KeepAlive(rec);
        },
        kCalls, rounds);
    vesk_release(driver);
    std::printf("%-30s %12.1f %12.1f %8.1f\n", (std::string("vesk_get_status/") + kind.Name).c_str(), ns.First,
                ns.Second, ns.First - ns.Second);
  }

  TraceFigures(rounds);
  StationFigures();
  return 0;
}
