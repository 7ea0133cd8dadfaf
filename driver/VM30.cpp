// The driver table: argument checks, locks, pauses and which operation calls which. The bytes
// and numbers of the protocol are in Protocol.cpp.
#include "driver/VM30.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <utility>

#include "decimal/Decimal.h"
#include "driver/DriverMemory.h"
#include "driver/LibraryState.h"
#include "driver/LiveDrivers.h"
#include "driver/Messages.h"
#include "driver/Protocol.h"
#include "platform/Application.h"
#include "platform/FpuMode.h"
#include "platform/IniFile.h"
#include "platform/Pause.h"
#include "platform/WindowsDirectory.h"
#include "trace/DriverTrace.h"

using namespace protocol;

namespace {

// Pauses after a successful command, taken while the channel lock is held.
constexpr uint32_t kPauseAfterStop = 90;
constexpr uint32_t kPauseAfterReset = 100;
constexpr uint32_t kPauseAfterPreset = 100;
constexpr uint32_t kPauseAfterPrice = 50;
constexpr uint32_t kPauseAfterPriceStop = 100;
constexpr uint32_t kPauseBeforeCounterRead = 50;

// A dispenser that keeps reporting a filling state after its preset has been reached is held
// back this many polls (its own end of the filling may still come), then reset by the driver.
constexpr int32_t kHoldPolls = 70;

// The argument that the driver's own calls pass as the ignored third value.
constexpr int32_t kInternalArg = 1;
// The sub-channel that mode commands always use.
constexpr uint8_t kModeSub = 1;

// Channel numbers outside 1..32 are refused before any lock or field is touched.
[[noreturn]] void RaiseRange() { throw ERangeError(); }

// Inline: every operation begins with it, a poll too.
[[gnu::always_inline]] inline uint8_t CheckChannel(int32_t Ch) {
  if (Ch < kFirstChannel || Ch > kLastChannel) [[unlikely]]
    RaiseRange();
  return static_cast<uint8_t>(Ch);
}

uint8_t CheckSub(int32_t Sub) {
  if (Sub < 0 || Sub > 255) throw ERangeError();
  return static_cast<uint8_t>(Sub);
}

uint8_t CheckByte(int32_t Value) {
  if (Value < 0 || Value > 255) throw ERangeError();
  return static_cast<uint8_t>(Value);
}

template <std::size_t N> [[noreturn]] void RaiseSerial(const cp1251::Literal<N>& Message) {
  throw ESerialIO(Message.str());
}

std::string ModeKey(uint8_t Ch) { return messages::kModeKey.str() + std::to_string(Ch); }

// The extended-precision constants of the hold rule and the preset correction.
constexpr long double kVolumeTolerance = 0.01L;
constexpr long double kMoneyTolerance = 0.02L;
constexpr long double kCorrectionVolume = 0.005L;
// The least volume, as a count of hundredths, whose double is kVolumeTolerance or more: one
// hundredth (the double nearest 0.01 lies above the extended one).
constexpr int32_t kLeastDispensedCount = 1;

long double Ext(double v) { return static_cast<long double>(v); }

// The driver whose exchange is under way on each channel number: a handler called for it during
// that exchange, as dispatchers normally call them, needs no look-up of the live drivers. An
// entry names a driver only while that driver is inside its exchange, so it is alive. Two drivers
// exchanging on one channel number (two lines) may clear each other's entry; their handlers then
// take the look-up, which is slower and as right. Plain loads and stores: no locked instruction
// on a poll's way, and no thread-local storage, which costs a call on Windows builds.
std::atomic<const void*> gExchanging[256];

bool ExchangingNow(const void* Self, uint8_t Ch) {
  return Self != nullptr && gExchanging[Ch].load(std::memory_order_acquire) == Self;
}

// A float that the record can hold without an overflow trap on hosts that unmask it.
float ToSingle(long double v) {
  constexpr long double kMax = std::numeric_limits<float>::max();
  if (v > kMax) return std::numeric_limits<float>::max();
  if (v < -kMax) return -std::numeric_limits<float>::max();
  return decimal::StoredFloat(v);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and destruction

TVM30Driver::TVM30Driver(void* AppHandle, PortDispatcher* Dispatcher, TMenuInstaller* MenuInstaller)
    : Menu(MenuInstaller), Stamp(vesk::LiveDrivers::Add(this)), ReplyCode(ReplyRoutine(Stamp)),
      SetupCode(SetupRoutine(Stamp)) {
  plat::Application.Handle.store(AppHandle);
  Port = Dispatcher;
  for (int ch = kFirstChannel; ch <= kLastChannel; ++ch) {
    LinkState[ch].Set(1);
    VolumeLimit[ch].Set(0);
    MoneyLimit[ch].Set(0);
    Volume[ch].SetHundredths(0);
    Money[ch].Set(0);
    vesk::ReplyLen[ch].Set(0);
    HoldCount[ch].Set(0);
    Started[ch].Set(false);
    AuxReading[ch].Set(-1.0);
  }
  // The stored modes: any failure leaves the remaining channels at 0, and construction goes on.
  try {
    const plat::TIniFile ini(ConfigFileName());
    for (int ch = kFirstChannel; ch <= kLastChannel; ++ch)
      Mode[ch].Set(
          ini.ReadInteger(messages::kModeSection.str(), ModeKey(static_cast<uint8_t>(ch)), vesk::kModeResetLocked));
  } catch (...) {
  }
}

TVM30Driver::~TVM30Driver() {
  // The dialog must never reach a driver that is going away; cleared first, before the closing
  // commands take their time.
  TVM30* self = this;
  vesk::Driver.compare_exchange_strong(self, nullptr);
  // Leave the dispensers of channels 1 and 3 with their keys disabled; a failure stops the
  // closing commands but never the release.
  try {
    SendMode(1, 0);
    SendMode(3, 0);
  } catch (...) {
  }
  // The dispatcher keeps the handlers it was given; from here on they do nothing.
  vesk::LiveDrivers::Remove(this);
}

void* TVM30Driver::operator new(std::size_t Size) { return vesk::AllocateDriver(Size); }

void TVM30Driver::operator delete(void* Block, std::size_t Size) noexcept { vesk::FreeDriver(Block, Size); }

// The whole directory, however long: a cut one would be another directory.
std::string TVM30Driver::ConfigFileName() { return plat::WindowsDirectory() + messages::kModeFile.str(); }

void TVM30Driver::Pause(uint8_t Ch, uint32_t Ms) {
  if (Trace)
    Trace->Pause(Ch, Ms);
  else
    plat::Sleep(Ms);
}

// ---------------------------------------------------------------------------------------------
// The port link

// A released driver's handlers do nothing: a reply handler answers false, a line-setup handler
// returns at once. Nor does a handler reach a later driver at the same address: its stamp differs.
inline bool TVM30Driver::NoteReply(uint8_t Ch, uint8_t Length) {
  vesk::ReplyLen[Ch].Set(Length);
  vesk::RepliesOfAnyDriver[Ch].Note(Length);
  OwnReplies[Ch].Note(Length);
  const bool accepted = Length >= kShortestAcceptedReply;
  Port->ReportReplyState(Ch, accepted ? kReplyAccepted : kReplyRejected);
  return accepted;
}

// The usual call comes during the driver's own exchange on the channel: the driver is alive, its
// stamp can be read, and the channel was checked before the exchange began.
template <uint32_t S>
bool VESK_CALL TVM30Driver::AcceptReplyThunk(void* Self, uint8_t Ch, const uint8_t* Bytes, int32_t LastIndex,
                                             uint8_t* Length, int32_t Extra) {
  auto* driver = static_cast<TVM30Driver*>(Self);
  if (ExchangingNow(Self, Ch) && driver->Stamp == S) [[likely]]
    return driver->NoteReply(Ch, *Length);
  return AcceptReplyFor(S, Self, Ch, Bytes, LastIndex, Length, Extra);
}

template <uint32_t S> void VESK_CALL TVM30Driver::SetupLineThunk(void* Self, uint8_t Ch) { SetupLineFor(S, Self, Ch); }

// Any other call: only a live driver with the handler's stamp takes it.
bool TVM30Driver::AcceptReplyFor(uint32_t S, void* Self, uint8_t Ch, const uint8_t* Bytes, int32_t LastIndex,
                                 uint8_t* Length, int32_t Extra) {
  auto* driver = static_cast<TVM30Driver*>(Self);
  bool accepted = false;
  vesk::LiveDrivers::Call(Self, S, [&] { accepted = driver->AcceptReply(Ch, Bytes, LastIndex, *Length, Extra); });
  return accepted;
}

void TVM30Driver::SetupLineFor(uint32_t S, void* Self, uint8_t Ch) {
  auto* driver = static_cast<TVM30Driver*>(Self);
  if (ExchangingNow(Self, Ch)) {
    if (driver->Stamp == S) driver->SetupLine(Ch);
    return;
  }
  vesk::LiveDrivers::Call(Self, S, [&] { driver->SetupLine(Ch); });
}

AcceptReplyProc TVM30Driver::ReplyRoutine(uint32_t S) {
  static constexpr auto kRoutines = ReplyRoutines(std::make_index_sequence<vesk::LiveDrivers::kStamps>{});
  return kRoutines[S];
}

SetupLineProc TVM30Driver::SetupRoutine(uint32_t S) {
  static constexpr auto kRoutines = SetupRoutines(std::make_index_sequence<vesk::LiveDrivers::kStamps>{});
  return kRoutines[S];
}

inline int32_t TVM30Driver::RunExchange(uint8_t Ch, uint8_t* Buf, uint8_t SendLen, uint8_t Wait, uint8_t ReplyMax) {
  Port->SetReplyHandler(Ch, ReplyHandler{ReplyCode, this});
  struct Exchanging {
    std::atomic<const void*>& Entry;
    const void* Driver;
    Exchanging(std::atomic<const void*>& E, const void* D) : Entry(E), Driver(D) {
      Entry.store(Driver, std::memory_order_release);
    }
    // Cleared only when it still names this driver: never left naming a driver outside its exchange.
    ~Exchanging() {
      if (Entry.load(std::memory_order_relaxed) == Driver) Entry.store(nullptr, std::memory_order_release);
    }
  } exchanging(gExchanging[Ch], this);
  try {
    const int32_t result = Port->Exchange(Ch, Ch, Buf, SendLen, Buf, Wait, ReplyMax);
    LinkState[Ch].Set(Port->QueryLinkState(Ch));
    return result;
  } catch (const std::exception&) {
    // The exchange failed: the dispatcher's error code is the result, the exception is dropped.
    return Port->QueryErrorCode(Ch);
  }
}

int32_t TVM30Driver::Transact(uint8_t Ch, uint8_t /*Sub*/, uint8_t* Buf, uint8_t SendLen, uint8_t Wait,
                              uint8_t ReplyMax) {
  return RunExchange(Ch, Buf, SendLen, Wait, ReplyMax);
}

bool TVM30Driver::AcceptReply(uint8_t Ch, const uint8_t* /*Bytes*/, int32_t /*LastIndex*/, uint8_t& Length,
                              int32_t /*Extra*/) {
  return NoteReply(CheckChannel(Ch), Length);
}

// ReplyLen is one table for the whole library, and every new driver clears it. Read as it
// stands after an exchange, it would give a poll the length of another driver's reply on the
// same channel number (another line), or 0 when a driver was created meanwhile. So a read takes
// the length its own handler saw during its exchange, failing that what any handler saw then (a
// dispatcher shared by two drivers calls the handler installed last). When no handler ran at
// all, the read brought no reply: the table would only hold an earlier reply's length.
inline TVM30Driver::ReplyWatch TVM30Driver::WatchReplies(uint8_t Ch) const {
  return {OwnReplies[Ch].Snapshot(), vesk::RepliesOfAnyDriver[Ch].Snapshot()};
}

inline bool TVM30Driver::WatchedLength(uint8_t Ch, const ReplyWatch& Before, uint8_t& Length) const {
  const uint32_t own = OwnReplies[Ch].Snapshot();
  if (ReplyRecord::Changed(Before.Own, own)) {
    Length = ReplyRecord::LengthOf(own);
    return true;
  }
  const uint32_t shared = vesk::RepliesOfAnyDriver[Ch].Snapshot();
  if (ReplyRecord::Changed(Before.Shared, shared)) {
    Length = ReplyRecord::LengthOf(shared);
    return true;
  }
  return false;
}

void TVM30Driver::AttachChannel(uint8_t Ch) {
  // Checked before the dispatcher hears of the number: a host may index its own tables by it.
  const uint8_t ch = CheckChannel(Ch);
  Port->SetLineSetupHandler(ch, LineSetupHandler{SetupCode, this});
  SetupLine(ch);
  if (Started[ch].Get()) return;
  SendMode(ch, CheckByte(Mode[ch].Get()));
}

void TVM30Driver::SetupLine(uint8_t Ch) { Port->ConfigureLine(Ch, kLineKind, kLineParams); }

// ---------------------------------------------------------------------------------------------
// Control commands and operating mode

void TVM30Driver::Start(int32_t Ch, int32_t Sub, int32_t) {
  const uint8_t ch = CheckChannel(Ch);
  plat::TLockGuard lock(ChannelLock[ch]);
  uint8_t buf[1] = {kStart};
  if (Transact(ch, CheckSub(Sub), buf, 1, kCommandWait, kCommandReplyMax) != 0) RaiseSerial(messages::kCantStart);
  TFiguresTurn turn;
  turn.Take(Figures[ch]);
  turn.Wait();
  ClearFigures(ch);
  Started[ch].Set(true);
}

void TVM30Driver::ClearFigures(uint8_t Ch) {
  Volume[Ch].SetHundredths(0);
  Money[Ch].Set(0);
  TAverageGuard average(AverageLock[Ch]);
  AvgVolume[Ch].Set(0);
}

bool TVM30Driver::Stop(int32_t Ch, int32_t Sub, int32_t) {
  const uint8_t ch = CheckChannel(Ch);
  plat::TLockGuard lock(ChannelLock[ch]);
  uint8_t buf[1] = {kStop};
  if (Transact(ch, CheckSub(Sub), buf, 1, kCommandWait, kCommandReplyMax) != 0) RaiseSerial(messages::kCantStop);
  Pause(ch, kPauseAfterStop);
  return true;
}

void TVM30Driver::Reset(int32_t Ch, int32_t Sub, int32_t, uint8_t StopFirst) {
  if (StopFirst != 0) Stop(Ch, Sub, kInternalArg);
  const uint8_t ch = CheckChannel(Ch);
  TFiguresTurn turn;
  {
    plat::TLockGuard lock(ChannelLock[ch]);
    // Cleared first thing under the lock: so on every path, and before another thread can take
    // the lock. A start made once the lock is free stays marked.
    Started[ch].Set(false);
    uint8_t buf[1] = {kReset};
    if (Transact(ch, CheckSub(Sub), buf, 1, kCommandWait, kCommandReplyMax) != 0) RaiseSerial(messages::kCantReset);
    Pause(ch, kPauseAfterReset);
    turn.Take(Figures[ch]);
  }
  // The figures are cleared once the lock is left, in their turn.
  turn.Wait();
  ClearFigures(ch);
}

void TVM30Driver::SendMode(uint8_t Ch, uint8_t ModeValue) {
  Reset(Ch, kModeSub, kInternalArg, 0);
  const uint8_t ch = CheckChannel(Ch);
  plat::TLockGuard lock(ChannelLock[ch]);
  uint8_t buf[1];
  if (!ModeCommand(ModeValue, buf[0])) return;
  if (Transact(ch, kModeSub, buf, 1, kCommandWait, kCommandReplyMax) != 0) RaiseSerial(messages::kCantSetMode);
}

void TVM30Driver::SetSetting(int32_t Ch, int32_t, int32_t Code, int32_t Value) {
  if (Code != vesk::kModeSetting) return;
  const uint8_t mode = CheckByte(Value);
  // Checked here, not only in the reset: the mode routine takes the channel as a byte, and
  // channel 257 must not program channel 1.
  const uint8_t ch = CheckChannel(Ch);
  SendMode(ch, mode);
  // The dispenser has the mode now: kept whether or not the file takes it, so that the next
  // attach or RestoreMode sends it again instead of undoing it.
  Mode[ch].Set(Value);
  try {
    plat::TIniFile ini(ConfigFileName());
    ini.WriteInteger(messages::kModeSection.str(), ModeKey(ch), Value);
  } catch (...) {
    // Only the file missed it (a later driver reads the old mode), and the host is not told.
  }
}

void TVM30Driver::RestoreMode(int32_t Ch, int32_t) {
  try {
    const uint8_t ch = CheckChannel(Ch);
    SendMode(ch, CheckByte(Mode[ch].Get()));
  } catch (...) {
  }
}

void TVM30Driver::ClearMode(int32_t Ch, int32_t) {
  try {
    SendMode(CheckChannel(Ch), 0);
  } catch (...) {
  }
}

// ---------------------------------------------------------------------------------------------
// Presets, price and totalizer

void TVM30Driver::PresetVolume(int32_t Ch, int32_t Sub, int32_t, int32_t, double VolumeValue) {
  const uint8_t ch = CheckChannel(Ch);
  plat::TLockGuard lock(ChannelLock[ch]);
  uint8_t buf[1 + 5] = {kPresetVolume};
  {
    plat::TFpuModeScope fpu;
    EncodeDigits(VolumeValue, kVolumeDigits, buf + 1);
  }
  if (Transact(ch, CheckSub(Sub), buf, sizeof buf, kCommandWait, kCommandReplyMax) != 0)
    RaiseSerial(messages::kCantPreset);
  VolumeLimit[ch].Set(VolumeValue);
  MoneyLimit[ch].Set(0);
  Pause(ch, kPauseAfterPreset);
}

void TVM30Driver::PresetMoney(int32_t Ch, int32_t Sub, int32_t, int32_t, double MoneyValue) {
  const uint8_t ch = CheckChannel(Ch);
  plat::TLockGuard lock(ChannelLock[ch]);
  uint8_t buf[1 + 6] = {kPresetMoney};
  {
    plat::TFpuModeScope fpu;
    EncodeDigits(MoneyValue, kMoneyDigits, buf + 1);
  }
  if (Transact(ch, CheckSub(Sub), buf, sizeof buf, kCommandWait, kCommandReplyMax) != 0)
    RaiseSerial(messages::kCantPreset);
  // Unlike the volume preset, the limits change only after the pause.
  Pause(ch, kPauseAfterPreset);
  MoneyLimit[ch].Set(MoneyValue);
  VolumeLimit[ch].Set(0);
}

void TVM30Driver::SetPrice(int32_t Ch, int32_t Sub, int32_t, int32_t, int32_t, double PriceValue) {
  // A price the dispenser cannot get exactly is refused before anything is sent or stored: the
  // money figures would otherwise be computed at a price the dispenser never got.
  uint8_t buf[1 + 4] = {kUnitPrice};
  {
    plat::TFpuModeScope fpu;
    EncodePrice(PriceValue, buf + 1);
  }
  Reset(Ch, Sub, kInternalArg, 0);
  const uint8_t ch = CheckChannel(Ch);
  plat::TLockGuard lock(ChannelLock[ch]);
  // Stored before the exchange: a price whose exchange fails is kept all the same.
  Price[ch].Set(PriceValue);
  if (Transact(ch, CheckSub(Sub), buf, sizeof buf, kCommandWait, kCommandReplyMax) != 0)
    RaiseSerial(messages::kCantGetSost);
  Pause(ch, kPauseAfterPrice);
  Stop(Ch, Sub, kInternalArg);
  Pause(ch, kPauseAfterPriceStop);
}

void TVM30Driver::ReadTotalizer(int32_t Ch, int32_t Sub, int32_t, double* Total, double* Second, int32_t, int32_t) {
  Reset(Ch, Sub, kInternalArg, 0);
  *Total = 0;
  *Second = 0;
  const uint8_t ch = CheckChannel(Ch);
  plat::TLockGuard lock(ChannelLock[ch]);
  std::exception_ptr failure;
  try {
    const uint8_t sub = CheckSub(Sub);
    uint8_t buf[kReceiveArea] = {kTotalizer};
    if (Transact(ch, sub, buf, 1, kCommandWait, kCommandReplyMax) != 0) RaiseSerial(messages::kCantReadCounter);
    Pause(ch, kPauseBeforeCounterRead);
    const ReplyWatch watch = WatchReplies(ch);
    if (Transact(ch, sub, buf, 0, kReadWait, kReadReplyMax) != 0) RaiseSerial(messages::kCantReadCounter);
    // No reply, or one of another length, is no counter: reporting it as 0 would book a wrong
    // reading as a good one.
    uint8_t length = 0;
    if (!WatchedLength(ch, watch, length) || length != kCounterReplyLength) RaiseSerial(messages::kCantReadCounter);
    plat::TFpuModeScope fpu;
    *Total = DecodeTotalizer(buf);
  } catch (...) {
    failure = std::current_exception();
  }
  // The closing reset runs on every path; if it fails, its error is the one the host sees.
  Reset(Ch, Sub, kInternalArg, 0);
  if (failure) std::rethrow_exception(failure);
}

// ---------------------------------------------------------------------------------------------
// Status poll

void TVM30Driver::GetStatus(uint8_t Ch, uint8_t Sub, int32_t, DispenserStatus* Result) {
  const uint8_t ch = CheckChannel(Ch);
  DispenserStatus& rec = *Result;
  bool dataValid = false;
  rec.StatusCode = kStatusIdle;
  rec.ReportedLimit = 0.0f;
  rec.FullStatusFlag = 1;

  // The part of the receive area that any reply layout reaches starts zeroed, so bytes past a
  // short reply never come from an earlier poll or from uninitialised memory. It is the poll's
  // own, so the reply is read where it landed; a 31-byte reply's trailer lies inside it as well.
  // (Zeroing all 255 bytes would cost more than the rest of the poll's own work.)
  alignas(16) uint8_t R[kReceiveArea];
  std::memset(R, 0, kReplyLayoutArea);
  uint8_t length;
  // The poll's turn of the figures, taken in the order of the exchanges.
  TFiguresTurn turn;
  {
    plat::TLockGuard lock(ChannelLock[ch]);
    const ReplyWatch watch = WatchReplies(ch);
    if (RunExchange(ch, R, 0, kReadWait, kReadReplyMax) != 0) RaiseSerial(messages::kCantGetSost);
    // A read during which no reply handler ran brought no reply: it fails as a failed exchange.
    if (!WatchedLength(ch, watch, length)) RaiseSerial(messages::kCantGetSost);
    turn.Take(Figures[ch]);
  }

  if (LinkState[ch].Get() != 1) return;
  const StatusReply reply = ParseStatusReply(R, length);
  // The hold rule and the figures set the FPU's modes where they work a value out: a poll that
  // only moves counts on needs no FPU.
  bool resetNow = false;
  {
    turn.Wait();
    rec.StatusCode = MapPumpState(reply.State, ch, dataValid, resetNow);
    if (!resetNow) TrackReply(ch, reply, dataValid, rec);
  }
  if (resetNow) {
    // The reset takes the channel lock and a turn of its own: this one is passed first.
    turn.Pass();
    Reset(ch, Sub, kInternalArg, 0);
    {
      plat::TLockGuard lock(ChannelLock[ch]);
      turn.Take(Figures[ch]);
    }
    turn.Wait();
    HoldCount[ch].Set(0);
    // The same poll's figures still count, now on the cleared ones.
    TrackReply(ch, reply, dataValid, rec);
  }
  uint8_t trailerCode;
  if (!reply.HasTrailer || !TrailerCode(reply.Trailer, trailerCode)) throw ERangeError();
  rec.TrailerCode = trailerCode;
  rec.StatusLowBits = static_cast<uint8_t>(rec.StatusCode & 7);
  rec.ExtraFlag = 0;
}

[[gnu::always_inline]] inline void TVM30Driver::TrackReply(uint8_t Ch, const StatusReply& Reply, bool DataValid,
                                                           DispenserStatus& Result) {
  if (DataValid && Reply.CarriesFigures) DecodeInPoll(Ch, Reply, Result);
  if (Reply.HasAux)
    AuxReading[Ch].Set(AuxReadings[Ch].Of(Reply.AuxThousandths, [&] {
      plat::TFpuModeScope fpu;
      return decimal::StoredDouble(static_cast<long double>(Reply.AuxThousandths) / 1000.0L);
    }));
}

inline uint8_t TVM30Driver::MapPumpState(uint8_t State, uint8_t Ch, bool& DataValid, bool& ResetNow) {
  const StateMapping m = MapState(State);
  if (m.DataValid) DataValid = true;
  if (m.Kind == StateKind::Fixed) return m.Code;
  // The hold rule, on the figures of earlier polls. Whether anything was dispensed is judged by
  // the volume's count (its double is the tolerance or more from one hundredth on); the rest of
  // the rule works the figures out, and only for a started channel (the started flag first: it
  // is one byte, and a channel not started has reached nothing).
  const int32_t count = Volume[Ch].Hundredths();
  bool reached = false;
  bool dispensed = count >= kLeastDispensedCount;
  if (count == figures::kNoCount || Started[Ch].Get()) {
    plat::TFpuModeScope fpu;
    const long double volume = Ext(Volume[Ch].Get());
    dispensed = volume >= kVolumeTolerance;
    reached = Started[Ch].Get() && volume > Ext(VolumeLimit[Ch].Get()) - kVolumeTolerance &&
              Ext(Money[Ch].Get()) > Ext(MoneyLimit[Ch].Get()) - kMoneyTolerance;
  }
  if (!reached && dispensed) return kStatusStopped;
  if (HoldCount[Ch].Get() > kHoldPolls || !dispensed)
    ResetNow = true;
  else
    HoldCount[Ch].Set(HoldCount[Ch].Get() + 1);
  return kStatusIdle;
}

uint16_t TVM30Driver::GetStatusWord(uint8_t Ch, uint8_t Sub) {
  DispenserStatus rec{};
  GetStatus(Ch, Sub, kInternalArg, &rec);
  return static_cast<uint16_t>(rec.StatusCode + 256 * rec.TrailerCode);
}

void TVM30Driver::GetShortStatus(uint8_t Ch, uint8_t Sub, uint8_t Arg3, ShortStatus* Result) {
  DispenserStatus rec{};
  GetStatus(Ch, Sub, Arg3, &rec);
  Result->TrailerCode = rec.TrailerCode;
  Result->StatusCode = rec.StatusCode;
  Result->StatusLowBits = rec.StatusLowBits;
  Result->FullStatusFlag = 0;
}

// ---------------------------------------------------------------------------------------------
// Filling figures

void TVM30Driver::DecodeFilling(uint8_t Ch, const StatusReply& Reply, DispenserStatus& Result) {
  DecodeInPoll(Ch, Reply, Result);
}

[[gnu::always_inline]] inline void TVM30Driver::DecodeInPoll(uint8_t Ch, const StatusReply& Reply,
                                                             DispenserStatus& Result) {
  // The figures as counts of hundredths: a poll that only moves them on needs no FPU. Where a
  // figure is worked out, the FPU's modes are set for it; a figure without a count (set by hand)
  // takes the doubles.
  const int32_t priceCount = Price[Ch].Hundredths();
  if (Reply.HasLimit) {
    const int32_t limit = Reply.Limit;
    if (Reply.LimitIsMoney) {
      // A money limit converts to litres at the price (two extended divisions); with no price
      // there is nothing to report, and hosts may run with the divide-by-zero trap unmasked.
      const auto convert = [&] {
        plat::TFpuModeScope fpu;
        const long double price = Ext(Price[Ch].Get());
        return price != 0 ? ToSingle(static_cast<long double>(limit) / 100.0L / price) : 0.0f;
      };
      // Kept while the limit and the price stay (a price without a count is set only by hand).
      Result.ReportedLimit = priceCount != figures::kNoCount
                                 ? MoneyLimits[Ch].Of(MoneyLimitKey{.Limit = limit, .PriceCount = priceCount}, convert)
                                 : convert();
    } else {
      // Litres: the nearest single to the quotient, as the extended division gives it.
      Result.ReportedLimit = LitreLimits[Ch].Of(limit, [&] {
        plat::TFpuModeScope fpu;
        return decimal::StoredFloat(decimal::HundredthsOf(static_cast<long double>(limit)));
      });
    }
  }
  if (!Reply.DigitsValid) return;

  // The stored volume only rises: six decimal digits over 100, compared by the counts, which
  // order as their doubles do.
  const int32_t reading = Reply.Volume;
  const int32_t stored = Volume[Ch].Hundredths();
  bool rises;
  if (stored == figures::kNoCount) {
    plat::TFpuModeScope fpu;
    rises = figures::HundredthsToDouble(reading) > Volume[Ch].Get();
  } else {
    rises = reading > stored;
  }
  const int32_t volumeCount = rises ? reading : stored;
  if (rises) Volume[Ch].SetHundredths(reading);
  // The money of the stored volume at this poll's price; while fuel flows that is the newest
  // reading's. Computed when read.
  const auto followMoney = [&](int32_t Of) {
    if (Of != figures::kNoCount && priceCount != figures::kNoCount) {
      Money[Ch].Follow(Of, priceCount);
    } else {
      plat::TFpuModeScope fpu;
      Money[Ch].Follow(Volume[Ch].Get(), Price[Ch].Get());
    }
  };
  followMoney(volumeCount);

  // A started filling whose stored figures ran past the preset follows the newest reading back,
  // provided that reading lies at the preset or beyond it.
  // The tests in their order; each figure is loaded only when its test is reached.
  if (!Started[Ch].Get()) return;
  plat::TFpuModeScope fpu;
  const double volume = Volume[Ch].Get();
  const double newVolume = figures::HundredthsToDouble(reading);
  const long double volumeLimit = Ext(VolumeLimit[Ch].Get());
  if (!(Ext(volume) > volumeLimit && Ext(newVolume) > volumeLimit - kCorrectionVolume)) return;
  const long double moneyLimit = Ext(MoneyLimit[Ch].Get());
  const long double price = Ext(Price[Ch].Get());
  const long double newProduct = Ext(newVolume) * price;
  if (Ext(MoneyOf(Ext(volume), price)) > moneyLimit &&
      decimal::RoundDecimal(2, newProduct) > moneyLimit - kMoneyTolerance) {
    Volume[Ch].SetHundredths(reading);
    followMoney(reading);
  }
}

void TVM30Driver::GetFilling(int32_t Ch, int32_t, double* VolumeOut, double* MoneyOut) {
  const uint8_t ch = CheckChannel(Ch);
  plat::TFpuModeScope fpu;
  const double volume = Volume[ch].Get();
  *VolumeOut = volume;
  // Money follows the current price, not the stored figure, so a new price shows at once.
  *MoneyOut = MoneyOf(Ext(volume), Ext(Price[ch].Get()));
}

double TVM30Driver::GetAveragedFilling(int32_t Ch, int32_t, double* MoneyOut) {
  const uint8_t ch = CheckChannel(Ch);
  TAverageGuard lock(AverageLock[ch]);
  plat::TFpuModeScope fpu;
  const double average = decimal::RoundToHundredths((Ext(AvgVolume[ch].Get()) + Ext(Volume[ch].Get())) / 2);
  AvgVolume[ch].Set(average);
  *MoneyOut = MoneyOf(Ext(average), Ext(Price[ch].Get()));
  return average;
}

double TVM30Driver::GetAuxReading(uint8_t Ch, int32_t, int32_t) { return AuxReading[CheckChannel(Ch)].Get(); }

// ---------------------------------------------------------------------------------------------
// The channel's state, for the trace and the replay

ChannelState TVM30Driver::StateOf(int32_t Ch) const {
  const uint8_t ch = CheckChannel(Ch);
  ChannelState s;
  s.Price = Price[ch].Get();
  s.Volume = Volume[ch].Get();
  s.Money = Money[ch].Get();
  s.VolumeLimit = VolumeLimit[ch].Get();
  s.MoneyLimit = MoneyLimit[ch].Get();
  s.Averaged = AvgVolume[ch].Get();
  s.Hold = HoldCount[ch].Get();
  s.Started = Started[ch].Get();
  s.Link = LinkState[ch].Get();
  s.Aux = AuxReading[ch].Get();
  s.ReplyLength = vesk::ReplyLen[ch].Get();
  if (Trace) s.LineAnswer = Trace->LineAnswer(ch);
  return s;
}

void TVM30Driver::Restore(int32_t Ch, const ChannelState& S) {
  const uint8_t ch = CheckChannel(Ch);
  Price[ch].Set(S.Price);
  Volume[ch].Set(S.Volume);
  Money[ch].Set(S.Money);
  VolumeLimit[ch].Set(S.VolumeLimit);
  MoneyLimit[ch].Set(S.MoneyLimit);
  {
    TAverageGuard average(AverageLock[ch]);
    AvgVolume[ch].Set(S.Averaged);
  }
  HoldCount[ch].Set(S.Hold);
  Started[ch].Set(S.Started);
  LinkState[ch].Set(S.Link);
  AuxReading[ch].Set(S.Aux);
  vesk::ReplyLen[ch].Set(S.ReplyLength);
  if (Trace) Trace->RestoreLineAnswer(ch, S.LineAnswer);
}

// ---------------------------------------------------------------------------------------------
// Simple operations

void TVM30Driver::Abstract0() { throw EAbstractError(); }

void TVM30Driver::GetProtocolName(uint8_t* Result) {
  constexpr auto& name = messages::kProtocolName;
  static_assert(name.view().size() == 24);
  Result[0] = static_cast<uint8_t>(name.view().size());
  std::memcpy(Result + 1, name.view().data(), name.view().size());
}

void TVM30Driver::SetLinkState(uint8_t Ch, uint8_t State) { LinkState[CheckChannel(Ch)].Set(State); }

uint8_t TVM30Driver::GetLinkState(uint8_t Ch) { return LinkState[CheckChannel(Ch)].Get(); }

bool TVM30Driver::QueryOption(int32_t) { return false; }

void TVM30Driver::Reserved8(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}

void TVM30Driver::Reserved12(int32_t, int32_t, int32_t) {}

int32_t TVM30Driver::Reserved17(int32_t, int32_t, int32_t) { return 0; }

void TVM30Driver::Reserved28(int32_t, int32_t, int32_t, int32_t, int32_t) {}

void TVM30Driver::StartEx(int32_t Ch, int32_t Sub, int32_t Arg3, int32_t) { Start(Ch, Sub, Arg3); }

bool TVM30Driver::StopEx(int32_t Ch, int32_t Sub, int32_t, int32_t Arg4) { return Stop(Ch, Sub, Arg4 & 0xFF); }

bool TVM30Driver::GetCapability(int32_t Kind, int32_t* Value) {
  struct Capability {
    uint32_t Kind;
    int32_t Value;
  };
  // What the host asks about and what the values mean is the host's; this driver has always
  // answered these, and hosts rely on the answers as they stand.
  static constexpr Capability kCapabilities[] = {{1, 1}, {2, 0},   {3, 0}, {4, 1},  {5, 1},
                                                 {6, 1}, {7, 100}, {8, 1}, {11, 0}, {12, 1}};
  for (const Capability& c : kCapabilities)
    if (c.Kind == static_cast<uint32_t>(Kind)) {
      *Value = c.Value;
      return true;
    }
  return false;
}

void TVM30Driver::InstallMenu(TMenuItem* Root, MenuItemFactory Create) {
  if (Menu != nullptr) Menu->InstallMenu(*this, Root, Create);
}
