// What a careless or hostile host can do to the driver: call handlers its dispatcher kept after
// the driver was released, deliver no reply, poll one channel from several threads, race a start
// against a reset, run the FPU in modes of its own, create drivers from several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "driver/LiveDrivers.h"
#include "platform/Application.h"
#include "portkit/HandlerSlots.h"
#include "sim/Replies.h"
#include "tests/support/DriverTest.h"
#include "tests/support/FpuModes.h"

namespace {

using drvtest::Cmd;
using drvtest::Lines;
using drvtest::Pause;
using drvtest::Read;
using drvtest::Rig;

constexpr int kCh = 5;

using sim::wire::AuxReply11;
using sim::wire::CounterReply;
using sim::wire::StatusReply10;
using sim::wire::StatusReply13;

// ---------------------------------------------------------------------------------------------
// Handlers that the dispatcher kept

// The dispatcher keeps every handler; the closing commands of the release install fresh ones on
// channels 1 and 3. None of them may reach the released driver (asan sees any access).
TEST(ReleasedDriver, TheHandlersItsDispatcherKeptDoNothing) {
  drvtest::Stage stage;
  fake::Dispatcher& port = stage.Port;
  auto* driver = new TestDriver(nullptr, &port);
  driver->AttachChannel(kCh);
  const LineSetupHandler setup = port.LastLineSetupHandler;
  const ReplyHandler onChannel5 = port.LastReplyHandler;
  delete driver;
  const ReplyHandler fromTheRelease = port.LastReplyHandler;
  port.ClearTrace();

  uint8_t reply[13] = {};
  for (const ReplyHandler& h : {onChannel5, fromTheRelease}) {
    uint8_t length = sizeof reply;
    EXPECT_FALSE(h.Code(h.Data, kCh, reply, sizeof reply - 1, &length, 0));
    EXPECT_EQ(length, sizeof reply);
  }
  setup.Code(setup.Data, kCh);
  EXPECT_EQ(port.Trace(), Lines{}) << "a released driver's handler called the dispatcher";
}

// The next driver of the same size is placed where a released one was (the library keeps the
// memory for it); the handlers kept from the released one name that address too, and must still
// reach nothing: not the new driver's line setup, and no late reply may count as the new poll's.
TEST(ReleasedDriver, ItsKeptHandlersNeverReachALaterDriverAtItsAddress) {
  drvtest::Stage stage;
  fake::Dispatcher& port = stage.Port;
  port.TraceReplyStates = false;
  auto* old = new TestDriver(nullptr, &port);
  old->AttachChannel(kCh);
  const LineSetupHandler oldSetup = port.LastLineSetupHandler;
  DispenserStatus status{};
  port.Push(drvtest::Replies(AuxReply11(0x00, 745, 1)));
  old->GetStatus(kCh, 0, 0, &status);
  const ReplyHandler oldReply = port.LastReplyHandler;
  delete old;

  auto* fresh = new TestDriver(nullptr, &port);
  ASSERT_EQ(static_cast<void*>(static_cast<TVM30*>(fresh)), oldSetup.Data) << "not placed where the old one was";
  port.ClearTrace();
  oldSetup.Code(oldSetup.Data, kCh);
  EXPECT_EQ(port.Trace(), Lines{}) << "the old line-setup handler set the new driver's line up";

  // The new driver's poll: its own line brings no reply, while a late reply of the old line
  // reaches the old handler.
  fake::Answer nothing;
  nothing.CallHandler = false;
  nothing.Reply = StatusReply13(0x0E, 2000, 23940, 525, 1);
  port.Push(nothing);
  bool lateAccepted = true;
  port.DuringExchange = [&](uint8_t Ch) {
    std::vector<uint8_t> late = StatusReply13(0x0E, 2000, 23940, 525, 1);
    uint8_t length = static_cast<uint8_t>(late.size());
    lateAccepted = oldReply.Code(oldReply.Data, Ch, late.data(), length - 1, &length, 0);
  };
  EXPECT_EQ(drvtest::SerialIOMessage([&] { fresh->GetStatus(kCh, 0, 0, &status); }), drvtest::msg::kCantGetSost.str());
  EXPECT_FALSE(lateAccepted);
  EXPECT_EQ(fresh->Volume[kCh].Get(), 0.0);
  port.DuringExchange = nullptr;

  // The new driver's own handlers work as ever.
  fresh->AttachChannel(kCh);
  const int configured = port.Calls(fake::Call::ConfigureLine);
  port.LastLineSetupHandler.Code(port.LastLineSetupHandler.Data, kCh);
  EXPECT_EQ(port.Calls(fake::Call::ConfigureLine), configured + 1);
  delete fresh;
}

// An address serves as many drivers as there are handler routines, then it is retired; the
// handler kept from its first driver reaches none of those that followed it there.
TEST(ReleasedDriver, AnAddressServesEachStampOnceThenIsRetired) {
  drvtest::Stage stage;
  fake::Dispatcher& port = stage.Port;
  auto* first = new TestDriver(nullptr, &port);
  first->AttachChannel(kCh);
  const LineSetupHandler kept = port.LastLineSetupHandler;
  delete first;

  uint32_t reused = 0;
  for (;;) {
    auto* next = new TestDriver(nullptr, &port);
    if (static_cast<void*>(static_cast<TVM30*>(next)) != kept.Data) {
      delete next;
      break;
    }
    ++reused;
    const int configured = port.Calls(fake::Call::ConfigureLine);
    kept.Code(kept.Data, kCh);
    ASSERT_EQ(port.Calls(fake::Call::ConfigureLine), configured) << "after " << reused << " drivers at the address";
    delete next;
    ASSERT_LT(reused, vesk::LiveDrivers::kStamps) << "the address was not retired";
  }
  EXPECT_GT(reused, 0u);
  // Retired for good: a new driver of that size is never placed there again.
  std::vector<TestDriver*> later;
  for (int i = 0; i < 4; ++i) later.push_back(new TestDriver(nullptr, &port));
  for (TestDriver* d : later) {
    EXPECT_NE(static_cast<void*>(static_cast<TVM30*>(d)), kept.Data);
    delete d;
  }
}

// A dispatcher that calls a kept handler from its own thread while the host releases the
// driver: the release waits for a call under way, and later calls do nothing.
TEST(ReleasedDriver, AHandlerCalledWhileTheDriverIsReleasedNeverReachesFreedMemory) {
  drvtest::Stage stage;
  fake::Dispatcher& port = stage.Port;
  port.TraceReplyStates = false;
  auto* driver = new TestDriver(nullptr, &port);
  DispenserStatus status{};
  port.Push(drvtest::Replies(AuxReply11(0x00, 745, 1)));
  driver->GetStatus(kCh, 0, 0, &status);
  const ReplyHandler kept = port.LastReplyHandler;

  std::atomic<bool> stop{false};
  std::atomic<bool> released{false};
  std::atomic<int> accepted{0};
  std::atomic<int> acceptedAfterRelease{0};
  std::thread ioThread([&] {
    uint8_t reply[11] = {};
    while (!stop.load()) {
      const bool startedAfterRelease = released.load();
      uint8_t length = sizeof reply;
      if (kept.Code(kept.Data, kCh, reply, sizeof reply - 1, &length, 0)) {
        ++accepted;
        if (startedAfterRelease) ++acceptedAfterRelease;
      }
    }
  });
  while (accepted.load() < 100) std::this_thread::yield();
  delete driver;
  released = true;
  for (int i = 0; i < 1000; ++i) std::this_thread::yield();
  stop = true;
  ioThread.join();
  EXPECT_EQ(acceptedAfterRelease.load(), 0) << "a handler call that began after the release was accepted";
}

// ---------------------------------------------------------------------------------------------
// A read that brought no reply

struct NoReplyCase {
  const char* Name;
  bool Raises;       // the exchange raises (QueryErrorCode gives 0) instead of returning 0
  bool CallsHandler; // the reply handler runs (never, for these cases)
};

// After a good 13-byte reply, a read during which no handler ran must not reuse that length
// (or a zeroed buffer decoded as an idle dispenser): it fails like a failed exchange.
TEST(ReadWithoutReply, FailsLikeAFailedExchangeAndReusesNothing) {
  const NoReplyCase cases[] = {
      {.Name = "the exchange raises while the error code is 0", .Raises = true, .CallsHandler = false},
      {.Name = "the exchange returns 0 without calling the handler", .Raises = false, .CallsHandler = false},
  };
  for (const NoReplyCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Rig r;
    r.Port.ErrorCode = 0;
    fake::Answer nothing;
    nothing.Throw = c.Raises;
    nothing.CallHandler = c.CallsHandler;
    nothing.Reply = StatusReply13(0x0E, 2000, 23940, 525, 1);

    // The poll.
    r.D.Price[kCh].Set(45.60);
    r.Port.Push(drvtest::Replies(StatusReply13(0x0E, 2000, 23940, 525, 1)));
    DispenserStatus status{};
    r.D.GetStatus(kCh, 0, 0, &status);
    ASSERT_EQ(r.D.Volume[kCh].Get(), 5.25);
    r.Port.Push(nothing);
    EXPECT_EQ(drvtest::SerialIOMessage([&] { r.D.GetStatus(kCh, 0, 0, &status); }), drvtest::msg::kCantGetSost.str());
    EXPECT_EQ(r.D.Volume[kCh].Get(), 5.25);
    EXPECT_EQ(r.D.HoldCount[kCh].Get(), 0);

    // The counter read, after a good counter.
    r.Port.ClearTrace();
    r.Port.Script({{}, {}, drvtest::Replies(CounterReply(12345678)), {}});
    double total = -1;
    double second = -1;
    r.D.ReadTotalizer(kCh, 0, 0, &total, &second, 0, 0);
    ASSERT_EQ(total, 123456.78);
    r.Port.ClearTrace();
    r.Port.Script({{}, {}, nothing, {}});
    EXPECT_EQ(drvtest::SerialIOMessage([&] { r.D.ReadTotalizer(kCh, 0, 0, &total, &second, 0, 0); }),
              drvtest::msg::kCantReadCounter.str());
    EXPECT_EQ(total, 0.0);
    EXPECT_EQ(second, 0.0);
    // Both resets are still sent.
    EXPECT_EQ(r.Port.Trace({"ch05"}).size(), 4u);
    EXPECT_EQ(r.Port.Sent().back(), (std::vector<uint8_t>{0x30}));
    EXPECT_EQ(drvtest::HeldLocks(r.D), "");
  }
}

// ---------------------------------------------------------------------------------------------
// Several threads polling one channel

// A line that answers at once with a filling whose volume grows by a hundredth per exchange, so
// that the polls of several threads overlap in their decoding.
class GrowingFilling final : public portkit::HandlerSlots {
public:
  int32_t VESK_CALL QueryErrorCode(uint8_t) override { return 1; }
  void VESK_CALL ReportReplyState(uint8_t, uint8_t) override {}
  uint8_t VESK_CALL QueryLinkState(uint8_t) override { return 1; }
  void VESK_CALL ConfigureLine(uint8_t, int32_t, int32_t) override {}
  int32_t VESK_CALL Exchange(uint8_t Ch, uint8_t, uint8_t*, uint8_t, uint8_t* Reply, uint8_t,
                             uint8_t ReplyMax) override {
    if (ReplyMax == 0) return 0;
    const std::vector<uint8_t> bytes = StatusReply10(0x0C, 0, ++Delivered, 1);
    Deliver(Ch, bytes.data(), bytes.size(), Reply, ReplyMax);
    return 0;
  }

  std::atomic<int64_t> Delivered{0}; // hundredths of the newest reply
};

TEST(ConcurrentPolls, TheVolumeOfOneChannelNeverMovesBackwards) {
  drvtest::ModeFileSandbox box;
  drvtest::ScopedPauseHook noPauses([](uint32_t) {}); // the release's, not taken
  GrowingFilling line;
  TestDriver d(nullptr, &line);
  d.Price[kCh].Set(45.60);
  constexpr int kPollers = 4;
  constexpr int kPolls = 20000;

  std::atomic<bool> done{false};
  std::atomic<long> backwards{0};
  std::thread watcher([&] {
    double last = 0;
    while (!done.load()) {
      double volume = 0;
      double money = 0;
      d.GetFilling(kCh, 0, &volume, &money);
      if (volume < last) ++backwards;
      last = volume;
    }
  });
  std::vector<std::thread> pollers;
  for (int t = 0; t < kPollers; ++t)
    pollers.emplace_back([&] {
      DispenserStatus s{};
      for (int i = 0; i < kPolls; ++i) d.GetStatus(kCh, 0, 0, &s);
    });
  for (auto& t : pollers) t.join();
  done = true;
  watcher.join();

  EXPECT_EQ(backwards.load(), 0);
  // The last figure is that of the newest reply.
  EXPECT_EQ(std::llround(d.Volume[kCh].Get() * 100), line.Delivered.load());
}

// ---------------------------------------------------------------------------------------------
// A start racing a reset

// A reset clears the started flag as soon as it holds the channel lock, on every path: no thread
// can take the lock between the reset and the clearing of the flag (a start made then would be
// forgotten, and the next channel attachment would reset a running dispenser).
TEST(ResetAndStart, TheResetClearsStartedWhileItHoldsTheLock) {
  struct Case {
    const char* Name;
    fake::Answer Exchange;
  };
  const Case cases[] = {{.Name = "a reset that succeeds", .Exchange = {}},
                        {.Name = "a reset whose exchange fails", .Exchange = drvtest::Fails()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Rig r;
    r.D.Started[kCh].Set(true);
    std::vector<bool> startedDuringTheReset;
    r.Port.DuringExchange = [&](uint8_t) { startedDuringTheReset.push_back(r.D.Started[kCh].Get()); };
    r.Port.DuringPause = [&](uint32_t) { startedDuringTheReset.push_back(r.D.Started[kCh].Get()); };
    r.Port.Push(c.Exchange);
    try {
      r.D.Reset(kCh, 0, 0, 0);
    } catch (const ESerialIO&) {
    }
    r.Port.DuringExchange = nullptr;
    r.Port.DuringPause = nullptr;
    EXPECT_FALSE(startedDuringTheReset.empty());
    for (const bool started : startedDuringTheReset) EXPECT_FALSE(started);
    EXPECT_FALSE(r.D.Started[kCh].Get());
  }
}

// A start made while a reset is under way, once the reset has left the lock, stays marked.
TEST(ResetAndStart, AStartAfterTheResetStaysMarked) {
  Rig r;
  std::thread starter;
  r.Port.DuringPause = [&](uint32_t Ms) {
    if (Ms == 100 && !starter.joinable()) starter = std::thread([&] { r.D.Start(kCh, 0, 0); });
  };
  r.D.Reset(kCh, 0, 0, 0);
  r.Port.DuringPause = nullptr;
  starter.join();
  EXPECT_EQ(r.Port.Sent().back(), (std::vector<uint8_t>{0x10}));
  EXPECT_TRUE(r.D.Started[kCh].Get());
}

// ---------------------------------------------------------------------------------------------
// The host's floating-point modes

// Made from its bits: no floating-point instruction of the test's own touches it.
double SignallingNaN() { return std::bit_cast<double>(uint64_t{0x7FF4000000000000}); }

// A host with invalid-operation, division and overflow traps unmasked hands the driver a
// signalling NaN: refused as any value that is no number, without a trap and with nothing sent.
// On 32-bit x86 the caller itself would copy the argument through the x87 stack and trap, so
// only the refusal is checked there.
TEST(HostFloatingPoint, ASignallingNaNIsRefusedWithoutATrap) {
  using Op = void (*)(TestDriver&, double);
  const Op ops[] = {
      [](TestDriver& D, double V) { D.PresetVolume(kCh, 0, 0, 0, V); },
      [](TestDriver& D, double V) { D.PresetMoney(kCh, 0, 0, 0, V); },
      [](TestDriver& D, double V) { D.SetPrice(kCh, 0, 0, 0, 0, V); },
  };
  for (const Op op : ops) {
    Rig r;
    r.D.Price[kCh].Set(9.5);
    const std::string before = drvtest::Fields(r.D);
    {
#if defined(__x86_64__)
      drvtest::ScopedFpTraps traps;
#endif
      EXPECT_THROW(op(r.D, SignallingNaN()), ERangeError);
    }
    EXPECT_EQ(r.Wire(), Lines{});
    EXPECT_EQ(drvtest::Fields(r.D), before);
  }
}

struct FigureCase {
  double Volume;
  double Price;
  // Worked out once, in the test's own mode: the poll's reply and the preset.
  int64_t Hundredths = 0;
  int64_t LimitHundredths = 0;
  double Preset = 0;
};

// The figures of one channel: the money of GetFilling, the averaged volume and its money, the
// figures a poll decodes from a filling reply, and a preset's digits.
struct Figures {
  double Money = 0;
  double Average = 0;
  double AverageMoney = 0;
  double PolledVolume = 0;
  double PolledMoney = 0;
  float ReportedLimit = 0;
  std::vector<uint8_t> PresetBytes;
  bool operator==(const Figures&) const = default;
};

Figures FiguresOf(Rig& R, const FigureCase& C) {
  Figures f;
  R.D.Volume[kCh].Set(C.Volume);
  R.D.AvgVolume[kCh].Set(0);
  R.D.Price[kCh].Set(C.Price);
  double volume = 0;
  R.D.GetFilling(kCh, 0, &volume, &f.Money);
  f.Average = R.D.GetAveragedFilling(kCh, 0, &f.AverageMoney);
  // A money preset reported by the dispenser (in litres at the price); the volume a hundredth up.
  R.Port.Push(drvtest::Replies(StatusReply13(0x0B, C.LimitHundredths, 0, C.Hundredths + 1, 1)));
  R.D.Started[kCh].Set(false);
  DispenserStatus s{};
  R.D.GetStatus(kCh, 0, 0, &s);
  f.PolledVolume = R.D.Volume[kCh].Get();
  f.PolledMoney = R.D.Money[kCh].Get();
  f.ReportedLimit = s.ReportedLimit;
  R.Port.ClearTrace();
  R.D.PresetMoney(kCh, 0, 0, 0, C.Preset);
  f.PresetBytes = R.Port.Sent().back();
  return f;
}

// Every figure comes out the same whatever rounding mode and x87 precision the host runs, and
// the host's modes are left as they were.
TEST(HostFloatingPoint, FiguresDoNotDependOnTheHostsRoundingModeOrPrecision) {
  std::vector<FigureCase> cases = {{.Volume = 8006.14, .Price = 99.75},
                                   {.Volume = 5.25, .Price = 45.60},
                                   {.Volume = 10.01, .Price = 45.60},
                                   {.Volume = 999.99, .Price = 99.99},
                                   {.Volume = 0.01, .Price = 0.01}};
  std::mt19937 random(20261218);
  for (int i = 0; i < 300; ++i)
    cases.push_back({.Volume = std::uniform_int_distribution<int>(1, 999999)(random) / 100.0,
                     .Price = std::uniform_int_distribution<int>(1, 9999)(random) / 100.0});
  for (FigureCase& c : cases) {
    c.Hundredths = std::llround(c.Volume * 100);
    c.LimitHundredths = std::llround(c.Volume * c.Price * 100) % 1000000;
    c.Preset = c.Price * 37.0 / 7.0;
  }
  Rig r;
  std::vector<Figures> nearest;
  for (const FigureCase& c : cases) nearest.push_back(FiguresOf(r, c));
  EXPECT_EQ(nearest[0].Money, 798612.47);

  struct Mode {
    const char* Name;
    int Rounding;
    bool DoublePrecision;
    bool Unmasked = false; // every exception unmasked, 24-bit x87, downward (ScopedUnmaskedFpu)
  };
  const Mode modes[] = {{.Name = "downward", .Rounding = FE_DOWNWARD, .DoublePrecision = false},
                        {.Name = "upward", .Rounding = FE_UPWARD, .DoublePrecision = false},
                        {.Name = "toward zero", .Rounding = FE_TOWARDZERO, .DoublePrecision = false},
                        {.Name = "53-bit x87", .Rounding = FE_TONEAREST, .DoublePrecision = true},
                        {.Name = "53-bit x87, downward", .Rounding = FE_DOWNWARD, .DoublePrecision = true},
                        {.Name = "every exception unmasked (x87 0x0440)",
                         .Rounding = FE_TONEAREST,
                         .DoublePrecision = false,
                         .Unmasked = true}};
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.Name);
    std::vector<Figures> got;
    drvtest::FpuModes hostModes;
    drvtest::FpuModes after;
    {
      drvtest::ScopedRoundingMode rounding(m.Rounding);
      std::unique_ptr<drvtest::ScopedDoublePrecisionFpu> precision;
      if (m.DoublePrecision) precision = std::make_unique<drvtest::ScopedDoublePrecisionFpu>();
      std::unique_ptr<drvtest::ScopedUnmaskedFpu> unmasked;
      if (m.Unmasked) unmasked = std::make_unique<drvtest::ScopedUnmaskedFpu>();
      hostModes = drvtest::CurrentFpuModes();
      for (const FigureCase& c : cases) got.push_back(FiguresOf(r, c));
      after = drvtest::CurrentFpuModes();
    }
    EXPECT_TRUE(after == hostModes) << "the host's FPU modes were changed";
    for (std::size_t i = 0; i < cases.size(); ++i)
      ASSERT_TRUE(got[i] == nearest[i]) << "volume " << cases[i].Volume << " price " << cases[i].Price << ": money "
                                        << got[i].Money << " instead of " << nearest[i].Money;
  }
}

// A host that unmasks every exception, the precision exception included (x87 control word
// 0x0440, as some hosts run): every operation that computes a figure, a refused value included,
// must neither trap nor leave the host a flag that its next x87 instruction would trap on; the
// host's control word and MXCSR come back as they were.
TEST(HostFloatingPoint, NothingTrapsWhenTheHostUnmasksEveryException) {
  struct OpCase {
    const char* Name;
    std::function<void(Rig&)> Script; // the answers, set up before the host's modes
    std::function<void(Rig&)> Op;     // run under them
  };
  const std::vector<uint8_t> filling = StatusReply13(0x0E, 2000, 23940, 525, 1);
  const auto push = [](const std::vector<uint8_t>& Reply) {
    return [Reply](Rig& R) { R.Port.Push(drvtest::Replies(Reply)); };
  };
  const auto none = [](Rig&) {};
  const auto refused = [](const std::function<void(Rig&)>& Op) {
    return [Op](Rig& R) {
      try {
        Op(R);
      } catch (const ERangeError&) {
      }
    };
  };
  const OpCase cases[] = {
      {.Name = "SetPrice", .Script = none, .Op = [](Rig& R) { R.D.SetPrice(kCh, 0, 0, 0, 0, 45.60); }},
      {.Name = "SetPrice refused", .Script = none, .Op = refused([](Rig& R) {
                                                     R.D.SetPrice(kCh, 0, 0, 0, 0, 45.605);
                                                   })},
      {.Name = "PresetVolume", .Script = none, .Op = [](Rig& R) { R.D.PresetVolume(kCh, 0, 0, 0, 20.00); }},
      {.Name = "PresetVolume refused", .Script = none, .Op = refused([](Rig& R) {
                                                         R.D.PresetVolume(kCh, 0, 0, 0, 1234.56);
                                                       })},
      {.Name = "PresetMoney", .Script = none, .Op = [](Rig& R) { R.D.PresetMoney(kCh, 0, 0, 0, 239.40); }},
      {.Name = "PresetMoney refused", .Script = none, .Op = refused([](Rig& R) {
                                                        R.D.PresetMoney(kCh, 0, 0, 0, 10000.01);
                                                      })},
      {.Name = "GetStatus, filling",
       .Script = push(filling),
       .Op =
           [](Rig& R) {
             DispenserStatus s{};
             R.D.GetStatus(kCh, 0, 0, &s);
           }},
      {.Name = "GetStatus, money limit",
       .Script = push(StatusReply13(0x0F, 23940, 0, 525, 1)),
       .Op =
           [](Rig& R) {
             DispenserStatus s{};
             R.D.GetStatus(kCh, 0, 0, &s);
           }},
      {.Name = "GetStatus, auxiliary reading",
       .Script = push(AuxReply11(0x00, 745, 1)),
       .Op =
           [](Rig& R) {
             DispenserStatus s{};
             R.D.GetStatus(kCh, 0, 0, &s);
           }},
      {.Name = "GetStatus, hold rule",
       .Script = push(StatusReply10(0x08, 23940, 525, 1)),
       .Op =
           [](Rig& R) {
             DispenserStatus s{};
             R.D.GetStatus(kCh, 0, 0, &s);
           }},
      {.Name = "GetFilling",
       .Script = none,
       .Op =
           [](Rig& R) {
             double v = 0, m = 0;
             R.D.GetFilling(kCh, 0, &v, &m);
           }},
      {.Name = "GetAveragedFilling",
       .Script = none,
       .Op =
           [](Rig& R) {
             double m = 0;
             R.D.GetAveragedFilling(kCh, 0, &m);
           }},
      {.Name = "ReadTotalizer",
       .Script =
           [](Rig& R) {
             R.Port.Script({{}, {}, drvtest::Replies(CounterReply(12345678)), {}});
           },
       .Op =
           [](Rig& R) {
             double total = 0, second = 0;
             R.D.ReadTotalizer(kCh, 0, 0, &total, &second, 0, 0);
           }},
  };
  for (const OpCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Rig r;
    r.D.Price[kCh].Set(45.60);
    r.D.Volume[kCh].Set(3.33);
    r.D.VolumeLimit[kCh].Set(2.00);
    r.D.Started[kCh].Set(true);
    c.Script(r);
    drvtest::ScopedUnmaskedFpu::State left;
    {
      drvtest::ScopedUnmaskedFpu host;
      c.Op(r);
      left = drvtest::ScopedUnmaskedFpu::Left();
      // The host's next x87 instruction: it traps if a flag is left pending.
      volatile long double next = 1;
      next = next + 1;
    }
    EXPECT_EQ(left.ControlWord, drvtest::ScopedUnmaskedFpu::kControlWord);
    EXPECT_EQ(left.PendingX87(), 0) << "status word " << left.StatusWord;
#if defined(__SSE__)
    EXPECT_EQ(left.Csr & ~0x3Fu, drvtest::ScopedUnmaskedFpu::kCsr);
#endif
  }
}

// ---------------------------------------------------------------------------------------------
// Drivers created from several threads

TEST(Factories, DriversCreatedFromSeveralThreadsAtOnce) {
  drvtest::Stage stage;
  fake::Dispatcher& port = stage.Port;
  int windows[4] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        TVM30* d = t % 2 ? GetVM30(0, &windows[t], &port) : GetDriver25(0, &windows[t], &port, 0, 0, 0, 0, 0);
        EXPECT_NE(d, nullptr);
        delete d;
      }
    });
  for (auto& t : threads) t.join();
  void* handle = plat::Application.Handle.load();
  EXPECT_TRUE(handle == &windows[0] || handle == &windows[1] || handle == &windows[2] || handle == &windows[3]);
}

} // namespace
