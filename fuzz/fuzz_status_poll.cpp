// libFuzzer target: one status reply of any length and content, with any link state, through
// the driver's status poll.
//
// Input: byte 0 the link state the dispatcher reports, byte 1 the reply length it hands to the
// reply handler, the rest the reply bytes it places in the receive area (at most 255).
// Each input is polled in three driver states (fresh; started at a reached preset with the hold
// counter past 70; started without limits and with no price), through GetStatus and through
// GetShortStatus. ERangeError and ESerialIO are allowed outcomes; afterwards the record's fixed
// bytes hold, nothing outside them is written, every figure is finite and the channel's lock is
// free.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "vesk/Exceptions.h"
#include "vesk/Exceptions.h"
#include "platform/Pause.h"
#include "portkit/HandlerSlots.h"
#include "tests/support/TestDriver.h"

namespace {

constexpr uint8_t kCh = 5;
constexpr uint8_t kFill = 0xA5;

[[noreturn]] void Fail(const char* What) {
  std::fprintf(stderr, "status poll fuzz: %s\n", What);
  std::abort();
}

// A hostile dispatcher on purpose: whatever the input says goes to the reply handler, a length
// that disagrees with the bytes placed included.
class FuzzDispatcher : public portkit::HandlerSlots {
public:
  uint8_t Link = 1;
  uint8_t Length = 0;
  const uint8_t* Bytes = nullptr;
  std::size_t Count = 0;

  int32_t VESK_CALL QueryErrorCode(uint8_t) override { return 1; }
  void VESK_CALL ReportReplyState(uint8_t, uint8_t State) override {
    if (State != 1 && State != 3) Fail("reply state other than 1 or 3");
  }
  uint8_t VESK_CALL QueryLinkState(uint8_t) override { return Link; }
  void VESK_CALL ConfigureLine(uint8_t, int32_t, int32_t) override {}
  int32_t VESK_CALL Exchange(uint8_t Ch, uint8_t, uint8_t*, uint8_t, uint8_t* Reply, uint8_t,
                             uint8_t ReplyMax) override {
    if (ReplyMax == 0) return 0; // a command (the automatic reset): done
    const uint8_t placed = portkit::PlaceReply(Bytes, Count, Reply, ReplyMax);
    uint8_t length = Length;
    portkit::CallReplyHandler(Handlers.Reply(Ch), Ch, Reply, static_cast<int32_t>(placed) - 1, &length);
    if (length != Length) Fail("the reply handler changed the length");
    return 0;
  }
};

void NoPause(uint32_t) {}

struct Rig {
  FuzzDispatcher Dispatcher;
  TestDriver* Driver = nullptr;
  Rig() {
    plat::SetPauseHook(&NoPause);
    Driver = new TestDriver(nullptr, &Dispatcher);
  }
};

Rig& TheRig() {
  static Rig* rig = new Rig; // lives for the whole run
  return *rig;
}

// The channel's figures set to one of three starting points, so every input meets the hold
// rule's reset, the preset correction and the price-0 money limit as well as a fresh channel.
void SetState(TestDriver& D, int State) {
  D.LinkState[kCh].Set(1);
  D.HoldCount[kCh].Set(0);
  D.AuxReading[kCh].Set(-1.0);
  D.AvgVolume[kCh].Set(0);
  switch (State) {
  case 0:
    D.Price[kCh].Set(0);
    D.Volume[kCh].Set(0);
    D.Money[kCh].Set(0);
    D.VolumeLimit[kCh].Set(0);
    D.MoneyLimit[kCh].Set(0);
    D.Started[kCh].Set(false);
    break;
  case 1:
    D.Price[kCh].Set(45.60);
    D.Volume[kCh].Set(10.0);
    D.Money[kCh].Set(456.0);
    D.VolumeLimit[kCh].Set(10.0);
    D.MoneyLimit[kCh].Set(0);
    D.Started[kCh].Set(true);
    D.HoldCount[kCh].Set(71);
    break;
  default:
    D.Price[kCh].Set(0);
    D.Volume[kCh].Set(6.0);
    D.Money[kCh].Set(273.60);
    D.VolumeLimit[kCh].Set(0);
    D.MoneyLimit[kCh].Set(0);
    D.Started[kCh].Set(true);
    break;
  }
}

void CheckUntouched(const uint8_t* Record, std::size_t From, std::size_t To, const char* What) {
  for (std::size_t i = From; i <= To; ++i)
    if (Record[i] != kFill) Fail(What);
}

void CheckFinite(TestDriver& D) {
  double volume = 0;
  double money = 0;
  D.GetFilling(kCh, 0, &volume, &money);
  if (!std::isfinite(volume) || !std::isfinite(money)) Fail("GetFilling gave a figure that is not finite");
  double avgMoney = 0;
  const double avg = D.GetAveragedFilling(kCh, 0, &avgMoney);
  if (!std::isfinite(avg) || !std::isfinite(avgMoney)) Fail("GetAveragedFilling gave a figure that is not finite");
  if (!std::isfinite(D.GetAuxReading(kCh, 0, 0))) Fail("GetAuxReading is not finite");
}

// Another thread must be able to take the lock: the poll left it on every path.
void CheckLockFree(TestDriver& D) {
  bool entered = false;
  std::thread probe([&] {
    entered = D.ChannelLock[kCh].TryEnter();
    if (entered) D.ChannelLock[kCh].Leave();
  });
  probe.join();
  if (!entered) Fail("the channel lock is still held after the poll");
}

void PollOnce(TestDriver& D, uint8_t Link) {
  DispenserStatus rec;
  std::memset(&rec, kFill, sizeof rec);
  bool returned = false;
  try {
    D.GetStatus(kCh, 0, 0, &rec);
    returned = true;
  } catch (const ERangeError&) {
  } catch (const ESerialIO&) {
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(&rec);
  CheckUntouched(bytes, 2, 13, "GetStatus wrote record bytes 2..13");
  CheckUntouched(bytes, 21, 31, "GetStatus wrote record bytes 21..31");
  if (returned) {
    if (rec.FullStatusFlag != 1) Fail("FullStatusFlag is not 1");
    if (!std::isfinite(rec.ReportedLimit)) Fail("ReportedLimit is not finite");
    if (Link != 1) {
      if (rec.StatusCode != 0xC0 || rec.ReportedLimit != 0.0f) Fail("link down: record not the initial one");
      CheckUntouched(bytes, 1, 1, "link down: TrailerCode written");
      CheckUntouched(bytes, 14, 14, "link down: StatusLowBits written");
      CheckUntouched(bytes, 20, 20, "link down: ExtraFlag written");
    } else {
      if (rec.StatusLowBits != (rec.StatusCode & 7)) Fail("StatusLowBits is not StatusCode AND 7");
      if (rec.ExtraFlag != 0) Fail("ExtraFlag is not 0");
      if (rec.TrailerCode != 0 && rec.TrailerCode < 0x42) Fail("TrailerCode below 0x42 and not 0");
    }
  }

  ShortStatus shortRec;
  std::memset(&shortRec, kFill, sizeof shortRec);
  try {
    D.GetShortStatus(kCh, 0, 0, &shortRec);
    if (shortRec.FullStatusFlag != 0) Fail("ShortStatus FullStatusFlag is not 0");
  } catch (const ERangeError&) {
  } catch (const ESerialIO&) {
  }
  CheckUntouched(reinterpret_cast<const uint8_t*>(&shortRec), 2, 13, "GetShortStatus wrote bytes 2..13");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  if (Size < 2) return 0;
  Rig& rig = TheRig();
  rig.Dispatcher.Link = Data[0];
  rig.Dispatcher.Length = Data[1];
  rig.Dispatcher.Bytes = Data + 2;
  rig.Dispatcher.Count = Size - 2 > 255 ? 255 : Size - 2;
  for (int state = 0; state < 3; ++state) {
    SetState(*rig.Driver, state);
    try {
      PollOnce(*rig.Driver, Data[0]);
    } catch (...) {
      Fail("an exception other than ERangeError or ESerialIO");
    }
    CheckFinite(*rig.Driver);
  }
  CheckLockFree(*rig.Driver);
  return 0;
}
