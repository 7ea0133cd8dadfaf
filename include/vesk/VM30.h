// The VESK-01 dispenser driver as its host sees it: the object that the factories return and
// its table of 30 operations, called by position, then the virtual destructor.
//
// A host includes this header (it brings the dispatcher, the records, the menu item and the
// exceptions along), loads the library, calls GetVM30 or GetDriver25 and releases the driver
// with delete when it is done. Every text handed out is Windows-1251 (vesk/Text.h). The long
// form of every fact below is docs/host-guide.md.
//
// Channels are numbered 1..32; a channel outside that range, a sub-channel outside 0..255 or a
// value that cannot be encoded raises ERangeError ("Range check error"), and nothing is sent.
// A failed exchange raises ESerialIO with the operator's message noted at each operation.
// Every exchange runs under the channel's re-entrant lock; the pauses below are taken while it
// is held, so nothing else reaches the dispenser sooner. Figures are computed in round-to-nearest
// at full precision whatever FPU modes the host runs, and the host's modes are left as they were.
#pragma once

#include <cstdint>

#include "vesk/Call.h"
#include "vesk/Exceptions.h"
#include "vesk/MenuItem.h"
#include "vesk/PortDispatcher.h"
#include "vesk/Records.h"

class TVM30 {
public:
  // 0: no operation; raises EAbstractError.
  virtual void VESK_CALL Abstract0() = 0;
  // 1: the protocol name as a short string (length byte 24, then "v2.50#Протокол к VESK-01"):
  // 25 bytes at the start of Result, nothing beyond.
  virtual void VESK_CALL GetProtocolName(uint8_t* Result) = 0;
  // 2, 3: the channel's link state, as the dispatcher last reported it or as set here.
  virtual void VESK_CALL SetLinkState(uint8_t Ch, uint8_t State) = 0;
  virtual uint8_t VESK_CALL GetLinkState(uint8_t Ch) = 0;
  // 4: sends 0x20, then pauses 90 ms. "Невозможно остановить ТРК". Returns true.
  virtual bool VESK_CALL Stop(int32_t Ch, int32_t Sub, int32_t Unused) = 0;
  // 5: no driver logic; returns false.
  virtual bool VESK_CALL QueryOption(int32_t Unused) = 0;
  // 6: the running volume and its money at the channel's current price.
  virtual void VESK_CALL GetFilling(int32_t Ch, int32_t Unused, double* Volume, double* Money) = 0;
  // 7: reset (0x30, 100 ms), 0xA0, 50 ms, read of the 8-byte counter reply, reset again.
  // Total gets the counter, Second gets 0 (both 0 when it fails). "Невозможно считать счетчик"
  // for a failed request or read, for a read that brought no reply (no reply handler ran) and
  // for a reply that is not 8 bytes long; a failing reset raises its own message.
  virtual void VESK_CALL ReadTotalizer(int32_t Ch, int32_t Sub, int32_t Unused, double* Total, double* Second,
                                       int32_t Unused6, int32_t Unused7) = 0;
  // 8: does nothing.
  virtual void VESK_CALL Reserved8(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) = 0;
  // 9: moves the averaged volume halfway to the running volume; returns it, Money gets its money.
  virtual double VESK_CALL GetAveragedFilling(int32_t Ch, int32_t Unused, double* Money) = 0;
  // 10: polls; StatusCode in the low byte, TrailerCode in the high byte.
  virtual uint16_t VESK_CALL GetStatusWord(uint8_t Ch, uint8_t Sub) = 0;
  // 11: reset (100 ms), stores the price, 0xD0 + 4 digits (50 ms), stop (90 ms), 100 ms.
  // "Can't GetSost"; the reset's and the stop's messages pass on. A price the command cannot
  // carry exactly (not finite, negative, over 99.99, a fraction of a hundredth) raises
  // ERangeError before anything is sent, the reset included, and is not stored. A price whose
  // exchange fails stays stored.
  virtual void VESK_CALL SetPrice(int32_t Ch, int32_t Sub, int32_t, int32_t, int32_t, double Price) = 0;
  // 12: does nothing.
  virtual void VESK_CALL Reserved12(int32_t, int32_t, int32_t) = 0;
  // 13: 0x40 + 5 digits (0 to 999.99 l; more raises ERangeError), stores the limit, 100 ms.
  // "Невозможно установить предел по литрам".
  virtual void VESK_CALL PresetVolume(int32_t Ch, int32_t Sub, int32_t, int32_t, double Volume) = 0;
  // 14: 0x50 + 6 digits (0 to 9999.99), 100 ms, stores the limit. Same message as 13.
  virtual void VESK_CALL PresetMoney(int32_t Ch, int32_t Sub, int32_t, int32_t, double Money) = 0;
  // 15: sends 0x10; clears the running figures and marks the channel started. "Can't Start".
  virtual void VESK_CALL Start(int32_t Ch, int32_t Sub, int32_t Unused) = 0;
  // 16: installs the line-setup handler, sets the line up (67, 0x01001E00) and, unless the
  // channel is started, resends its stored mode (reset, then the mode byte). Errors pass on.
  virtual void VESK_CALL AttachChannel(uint8_t Ch) = 0;
  // 17: no driver logic; returns 0.
  virtual int32_t VESK_CALL Reserved17(int32_t, int32_t, int32_t) = 0;
  // 18: code 111 sends the operating mode Value (0..255; 0, 1 and 2 have a command) and stores
  // it in the mode file and in memory; other codes do nothing. The mode's errors pass on.
  virtual void VESK_CALL SetSetting(int32_t Ch, int32_t Unused, int32_t Code, int32_t Value) = 0;
  // 19: Start with the first three values.
  virtual void VESK_CALL StartEx(int32_t Ch, int32_t Sub, int32_t Arg3, int32_t Unused) = 0;
  // 20: answers from the fixed capability table; false (Value untouched) for unknown kinds.
  virtual bool VESK_CALL GetCapability(int32_t Kind, int32_t* Value) = 0;
  // 21: polls; the condensed record (FullStatusFlag 0).
  virtual void VESK_CALL GetShortStatus(uint8_t Ch, uint8_t Sub, uint8_t Arg3, ShortStatus* Result) = 0;
  // 22: Stop with the first two values and the low byte of the fourth.
  virtual bool VESK_CALL StopEx(int32_t Ch, int32_t Sub, int32_t Unused, int32_t Arg4) = 0;
  // 23: stop first when StopFirst is non-zero, then 0x30 and 100 ms; clears the started flag on
  // every path and the running figures on success. "Невозможно выполнить сброс ТРК".
  virtual void VESK_CALL Reset(int32_t Ch, int32_t Sub, int32_t Unused, uint8_t StopFirst) = 0;
  // 24: adds "Программирование параметров VESK-01" under the entry "&ТРК", once per load.
  virtual void VESK_CALL InstallMenu(TMenuItem* Root, MenuItemFactory Create) = 0;
  // 25, 26: resend the stored mode / send mode 0; never raise.
  virtual void VESK_CALL RestoreMode(int32_t Ch, int32_t Unused) = 0;
  virtual void VESK_CALL ClearMode(int32_t Ch, int32_t Unused) = 0;
  // 27: one read exchange; maps the dispenser state to the host status code, tracks the
  // filling and resets a dispenser that stays at its preset. "Can't GetSost" for a failed
  // exchange and for a read that brought no reply (no reply handler ran during it). Polls of one
  // channel from several threads update its figures one at a time.
  virtual void VESK_CALL GetStatus(uint8_t Ch, uint8_t Sub, int32_t Unused, DispenserStatus* Result) = 0;
  // 28: does nothing.
  virtual void VESK_CALL Reserved28(int32_t, int32_t, int32_t, int32_t, int32_t) = 0;
  // 29: the last auxiliary reading (-1.0 until one arrives).
  virtual double VESK_CALL GetAuxReading(uint8_t Ch, int32_t, int32_t) = 0;

  // Sends mode 0 to channels 1 and 3 (failures dropped), then goes away. Handlers that the
  // dispatcher kept do nothing from then on: a reply handler answers false, a line-setup handler
  // returns; no dispatcher call is made to take them back.
  virtual ~TVM30() {}

  TVM30(const TVM30&) = delete;
  TVM30& operator=(const TVM30&) = delete;

protected:
  // Only the library makes drivers (through the factories).
  TVM30() {}
};

namespace vesk {

// SetSetting's code for the operating mode; every other code is ignored.
const int32_t kModeSetting = 111;
// The operating modes that have a command byte; any other value is stored but sends no byte.
const int32_t kModeKeysDisabled = 0; // the dispenser's own keys do nothing
const int32_t kModeKeysEnabled = 1;
const int32_t kModeResetLocked = 2; // the dispenser's reset key is locked; the default

} // namespace vesk

extern "C" {
// The two exported factories. Each call makes a new, independent driver. AppHandle is the host's
// main window (an HWND on Windows; null is allowed: the dialog then has no owner).
TVM30* VESK_CALL GetVM30(int32_t Unused, void* AppHandle, PortDispatcher* Port);
TVM30* VESK_CALL GetDriver25(int32_t Unused, void* AppHandle, PortDispatcher* Port, int32_t, int32_t, int32_t, int32_t,
                             int32_t);
}

// Function-pointer types for a host that resolves the factories at run time.
typedef TVM30*(VESK_CALL* GetVM30Proc)(int32_t, void*, PortDispatcher*);
typedef TVM30*(VESK_CALL* GetDriver25Proc)(int32_t, void*, PortDispatcher*, int32_t, int32_t, int32_t, int32_t,
                                           int32_t);
