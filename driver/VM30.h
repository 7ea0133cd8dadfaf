// The driver object behind the table: argument checks, locks, pauses, the per-channel state and
// which operation calls which. Hosts see only the table (vesk/VM30.h); the library's factories
// make these, and the tests reach the state through a subclass.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "driver/ChannelState.h"
#include "driver/ChannelValue.h"
#include "driver/FiguresOrder.h"
#include "driver/HundredthsFigure.h"
#include "driver/LastFigure.h"
#include "driver/MenuInstaller.h"
#include "driver/MoneyFigure.h"
#include "driver/Protocol.h"
#include "driver/ReplyRecord.h"
#include "platform/CriticalSection.h"
#include "vesk/VM30.h"

namespace trace {
class DriverTrace;
}

class TVM30Driver : public TVM30 {
public:
  // Menu installs the programming item (none: InstallMenu does nothing).
  TVM30Driver(void* AppHandle, PortDispatcher* Dispatcher, TMenuInstaller* Menu = nullptr);
  ~TVM30Driver() override;

  // Drivers live in memory of their own (driver/DriverMemory.h), so that no handler kept from a
  // released driver can name a later one.
  static void* operator new(std::size_t Size);
  static void operator delete(void* Block, std::size_t Size) noexcept;

  // The table, as vesk/VM30.h describes it.
  void VESK_CALL Abstract0() override;
  void VESK_CALL GetProtocolName(uint8_t* Result) override;
  void VESK_CALL SetLinkState(uint8_t Ch, uint8_t State) override;
  uint8_t VESK_CALL GetLinkState(uint8_t Ch) override;
  bool VESK_CALL Stop(int32_t Ch, int32_t Sub, int32_t Unused) override;
  bool VESK_CALL QueryOption(int32_t Unused) override;
  void VESK_CALL GetFilling(int32_t Ch, int32_t Unused, double* Volume, double* Money) override;
  void VESK_CALL ReadTotalizer(int32_t Ch, int32_t Sub, int32_t Unused, double* Total, double* Second, int32_t Unused6,
                               int32_t Unused7) override;
  void VESK_CALL Reserved8(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override;
  double VESK_CALL GetAveragedFilling(int32_t Ch, int32_t Unused, double* Money) override;
  uint16_t VESK_CALL GetStatusWord(uint8_t Ch, uint8_t Sub) override;
  void VESK_CALL SetPrice(int32_t Ch, int32_t Sub, int32_t, int32_t, int32_t, double Price) override;
  void VESK_CALL Reserved12(int32_t, int32_t, int32_t) override;
  void VESK_CALL PresetVolume(int32_t Ch, int32_t Sub, int32_t, int32_t, double Volume) override;
  void VESK_CALL PresetMoney(int32_t Ch, int32_t Sub, int32_t, int32_t, double Money) override;
  void VESK_CALL Start(int32_t Ch, int32_t Sub, int32_t Unused) override;
  void VESK_CALL AttachChannel(uint8_t Ch) override;
  int32_t VESK_CALL Reserved17(int32_t, int32_t, int32_t) override;
  void VESK_CALL SetSetting(int32_t Ch, int32_t Unused, int32_t Code, int32_t Value) override;
  void VESK_CALL StartEx(int32_t Ch, int32_t Sub, int32_t Arg3, int32_t Unused) override;
  bool VESK_CALL GetCapability(int32_t Kind, int32_t* Value) override;
  void VESK_CALL GetShortStatus(uint8_t Ch, uint8_t Sub, uint8_t Arg3, ShortStatus* Result) override;
  bool VESK_CALL StopEx(int32_t Ch, int32_t Sub, int32_t Unused, int32_t Arg4) override;
  void VESK_CALL Reset(int32_t Ch, int32_t Sub, int32_t Unused, uint8_t StopFirst) override;
  void VESK_CALL InstallMenu(TMenuItem* Root, MenuItemFactory Create) override;
  void VESK_CALL RestoreMode(int32_t Ch, int32_t Unused) override;
  void VESK_CALL ClearMode(int32_t Ch, int32_t Unused) override;
  void VESK_CALL GetStatus(uint8_t Ch, uint8_t Sub, int32_t Unused, DispenserStatus* Result) override;
  void VESK_CALL Reserved28(int32_t, int32_t, int32_t, int32_t, int32_t) override;
  double VESK_CALL GetAuxReading(uint8_t Ch, int32_t, int32_t) override;

  // The channel's state as its next call finds it (driver/ChannelState.h); ERangeError for a
  // channel outside 1..32. Exact while no call is under way on the channel.
  ChannelState StateOf(int32_t Ch) const;
  // Gives the channel that state, as the calls that led to it would have: for a driver started in
  // the middle of a trace. ERangeError for a channel outside 1..32, and nothing changes. Made
  // while no call is under way on the channel.
  void Restore(int32_t Ch, const ChannelState& State);

protected:
  // One exchange through the dispatcher; 0 = success, else the dispatcher's error code.
  int32_t Transact(uint8_t Ch, uint8_t Sub, uint8_t* Buf, uint8_t SendLen, uint8_t Wait, uint8_t ReplyMax);
  // Called by the dispatcher with a reply: records its length, accepts 5 bytes and more.
  bool AcceptReply(uint8_t Ch, const uint8_t* Bytes, int32_t LastIndex, uint8_t& Length, int32_t Extra);
  // Line setup of one channel; also called by the dispatcher through the handler.
  void SetupLine(uint8_t Ch);
  // A reset, then the mode's command byte under the lock (modes without a byte send only the reset).
  void SendMode(uint8_t Ch, uint8_t Mode);
  // The mode file: the Windows directory followed by "\cnf.INI".
  static std::string ConfigFileName();
  // The host status code of a state byte. For states 8, 10 and 11 it runs the hold rule and says
  // whether the dispenser must be reset now (the caller does it, outside the figures lock).
  // Called in the poll's turn of the figures, with the FPU's mode set.
  uint8_t MapPumpState(uint8_t State, uint8_t Ch, bool& DataValid, bool& ResetNow);
  // The running volume and money from a status reply; in the poll's turn of the figures, with
  // the FPU's mode set.
  void DecodeFilling(uint8_t Ch, const protocol::StatusReply& Reply, DispenserStatus& Result);

  PortDispatcher* Port;
  PerChannel<THundredthsFigure> Price;
  PerChannel<ChannelValue<uint8_t>> LinkState;
  PerChannel<THundredthsFigure> Volume;
  PerChannel<ChannelValue<double>> VolumeLimit;
  PerChannel<ChannelValue<double>> AvgVolume;
  PerChannel<TMoneyFigure> Money;
  PerChannel<ChannelValue<double>> MoneyLimit;
  PerChannel<plat::TCriticalSection> ChannelLock;
  PerChannel<ChannelValue<int32_t>> HoldCount;
  PerChannel<ChannelValue<bool>> Started;
  PerChannel<ChannelValue<int32_t>> Mode;
  PerChannel<ChannelValue<double>> AuxReading;
  // The order of the updates of Volume, Money and HoldCount, and the lock of AvgVolume.
  PerChannel<TFiguresOrder> Figures;
  PerChannel<TAverageLock> AverageLock;

private:
  // Transact's exchange; the poll has it inline.
  int32_t RunExchange(uint8_t Ch, uint8_t* Buf, uint8_t SendLen, uint8_t Wait, uint8_t ReplyMax);
  // What the reply handler does with a reply on a checked channel.
  bool NoteReply(uint8_t Ch, uint8_t Length);
  // The reply length that belongs to the caller's exchange (see VM30.cpp).
  struct ReplyWatch {
    uint32_t Own;
    uint32_t Shared;
  };
  ReplyWatch WatchReplies(uint8_t Ch) const;
  // False when no reply handler ran since Before: the read brought no reply.
  bool WatchedLength(uint8_t Ch, const ReplyWatch& Before, uint8_t& Length) const;
  // DecodeFilling, inline in the poll.
  void DecodeInPoll(uint8_t Ch, const protocol::StatusReply& Reply, DispenserStatus& Result);
  // What a poll keeps of its reply: the filling figures and the auxiliary reading.
  void TrackReply(uint8_t Ch, const protocol::StatusReply& Reply, bool DataValid, DispenserStatus& Result);
  // Volume, AvgVolume and Money to 0, in the caller's turn of the figures.
  void ClearFigures(uint8_t Ch);
  // A fixed pause of the channel's, measured in the trace when there is one.
  void Pause(uint8_t Ch, uint32_t Ms);

  // The last money limit and auxiliary reading each channel's polls worked out.
  struct MoneyLimitKey {
    int32_t Limit;
    int32_t PriceCount;
    bool operator==(const MoneyLimitKey&) const = default;
  };
  PerChannel<TLastFigure<MoneyLimitKey, float>> MoneyLimits;
  PerChannel<TLastFigure<int32_t, float>> LitreLimits;
  PerChannel<TLastFigure<int, double>> AuxReadings;
  // What this driver's own reply handler saw on each channel.
  PerChannel<ReplyRecord> OwnReplies;
  TMenuInstaller* Menu;

  // The handlers' routines, one pair for each stamp (driver/LiveDrivers.h): a kept handler of a
  // released driver names its stamp, which no later driver at the same address has.
  template <uint32_t Stamp>
  static bool VESK_CALL AcceptReplyThunk(void* Self, uint8_t Ch, const uint8_t* Bytes, int32_t LastIndex,
                                         uint8_t* Length, int32_t Extra);
  template <uint32_t Stamp> static void VESK_CALL SetupLineThunk(void* Self, uint8_t Ch);
  static bool AcceptReplyFor(uint32_t Stamp, void* Self, uint8_t Ch, const uint8_t* Bytes, int32_t LastIndex,
                             uint8_t* Length, int32_t Extra);
  static void SetupLineFor(uint32_t Stamp, void* Self, uint8_t Ch);
  template <std::size_t... Stamps> static constexpr auto ReplyRoutines(std::index_sequence<Stamps...>) {
    return std::array<AcceptReplyProc, sizeof...(Stamps)>{{&AcceptReplyThunk<Stamps>...}};
  }
  template <std::size_t... Stamps> static constexpr auto SetupRoutines(std::index_sequence<Stamps...>) {
    return std::array<SetupLineProc, sizeof...(Stamps)>{{&SetupLineThunk<Stamps>...}};
  }
  static AcceptReplyProc ReplyRoutine(uint32_t Stamp);
  static SetupLineProc SetupRoutine(uint32_t Stamp);

  // This driver's stamp, given when it was registered among the live drivers, and the routines
  // of its handlers.
  const uint32_t Stamp;
  const AcceptReplyProc ReplyCode;
  const SetupLineProc SetupCode;

protected:
  // The driver's own trace, when it is switched on (driver/TracedDriver.h); null otherwise. After
  // every other field, so that each keeps its place.
  std::unique_ptr<trace::DriverTrace> Trace;
  // What this driver's own reply handler saw on the channel: a count of replies and the last
  // length (ReplyRecord), which the trace reads around an exchange.
  uint32_t OwnReplySnapshot(uint8_t Ch) const { return OwnReplies[Ch].Snapshot(); }
};
