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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchDispatchers.h"
#include "bench/Timing.h"
#include "driver/VM30.h"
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

  explicit Rig(const bench::ReplyKind* Kind) {
    Driver = new TVM30Driver(nullptr, &Dispatcher);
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
  return 0;
}
