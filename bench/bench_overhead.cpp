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
// VESK_TRACE is set), written to a file and to the null device: the trace's cost per poll.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchDispatchers.h"
#include "bench/Timing.h"
#include "driver/TracedDriver.h"
#include "driver/VM30.h"
#include "platform/CriticalSection.h"
#include "platform/FpuMode.h"
#include "platform/Pause.h"
#include "vesk/veskc.h"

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

  // The trace on: each poll against the plain driver's, taking turns; fewer, shorter batches, as
  // every poll writes four lines.
  constexpr int kTracedCalls = 500;
  const int tracedRounds = rounds < 21 ? rounds : 21;
#ifdef _WIN32
  const std::string nullDevice = "NUL";
#else
  const std::string nullDevice = "/dev/null";
#endif
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "vesk-bench-trace.log";
  std::printf("\nThe driver's own trace on: time per poll (best of %d batches of %d), written to %s and to %s\n",
              tracedRounds, kTracedCalls, file.string().c_str(), nullDevice.c_str());
  std::printf("%-24s %12s %12s %12s %12s %12s\n", "operation", "plain ns", "file ns", "cost ns", "null ns", "cost ns");
  for (const bench::ReplyKind& kind : bench::StatusReplyKinds()) {
    double plainNs = 0, fileNs = 0, nullNs = 0;
    for (const std::string* target : {&nullDevice, static_cast<const std::string*>(nullptr)}) {
      const std::string path = target ? *target : file.string();
      Rig traced(&kind, path);
      Rig plain(&kind);
      DispenserStatus rec{};
      const bench::PairNs ns = bench::BestOfTurns(
          [&] {
            traced.Driver->GetStatus(kCh, 0, 0, &rec);
            bench::KeepAlive(rec);
          },
          [&] {
            plain.Driver->GetStatus(kCh, 0, 0, &rec);
            bench::KeepAlive(rec);
          },
          kTracedCalls, tracedRounds);
      (target ? nullNs : fileNs) = ns.First;
      plainNs = plainNs == 0 ? ns.Second : std::min(plainNs, ns.Second);
    }
    std::printf("%-24s %12.1f %12.1f %12.1f %12.1f %12.1f\n", (std::string("GetStatus/") + kind.Name).c_str(), plainNs,
                fileNs, fileNs - plainNs, nullNs, nullNs - plainNs);
  }
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  std::filesystem::remove(file.string() + ".1", ignored);
  return 0;
}
