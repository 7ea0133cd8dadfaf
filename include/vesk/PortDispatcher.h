// The host's port dispatcher as the driver sees it.
//
// The host owns the serial line and implements this class; the driver only calls the slots
// named below and never releases the object. Slots that the driver does not call are
// placeholders a host may leave as they are.
#pragma once

#include <cstdint>

#include "vesk/Call.h"

// Called by the dispatcher during a read with the reply it received; true accepts it.
// Bytes points at the first byte, LastIndex is the byte count minus 1; Length is read only.
// A read during which the handler is not called brought no reply, and the operation fails.
// The handler of a released driver does nothing and answers false.
using AcceptReplyProc = bool(VESK_CALL*)(void* Self, uint8_t Ch, const uint8_t* Bytes, int32_t LastIndex,
                                         uint8_t* Length, int32_t Extra);
struct ReplyHandler {
  AcceptReplyProc Code;
  void* Data; // the driver object
};

// Called by the dispatcher whenever it needs the channel's line set up again; does nothing once
// its driver has been released.
using SetupLineProc = void(VESK_CALL*)(void* Self, uint8_t Ch);
struct LineSetupHandler {
  SetupLineProc Code;
  void* Data; // the driver object
};

class PortDispatcher {
public:
  virtual void VESK_CALL Reserved0() {}                                   // 0
  virtual int32_t VESK_CALL QueryErrorCode(uint8_t Ch) = 0;               // 1: error of the last failure
  virtual void VESK_CALL Reserved2() {}                                   // 2
  virtual void VESK_CALL ReportReplyState(uint8_t Ch, uint8_t State) = 0; // 3: 1 accepted, 3 rejected
  virtual uint8_t VESK_CALL QueryLinkState(uint8_t Ch) = 0;               // 4
  virtual void VESK_CALL Reserved5() {}                                   // 5
  virtual void VESK_CALL Reserved6() {}                                   // 6
  virtual void VESK_CALL Reserved7() {}                                   // 7
  virtual void VESK_CALL Reserved8() {}                                   // 8
  virtual void VESK_CALL Reserved9() {}                                   // 9
  virtual void VESK_CALL Reserved10() {}                                  // 10
  virtual void VESK_CALL Reserved11() {}                                  // 11
  virtual void VESK_CALL Reserved12() {}                                  // 12
  virtual void VESK_CALL Reserved13() {}                                  // 13
  virtual void VESK_CALL Reserved14() {}                                  // 14
  virtual void VESK_CALL Reserved15() {}                                  // 15
  virtual void VESK_CALL Reserved16() {}                                  // 16
  // 17: line setup; the driver passes 67 and 0x01001E00 for every channel.
  virtual void VESK_CALL ConfigureLine(uint8_t Ch, int32_t Kind, int32_t Params) = 0;
  // 18: one exchange. Sends SendLen bytes of Send, places at most ReplyMax bytes in Reply and,
  // for a read, calls the channel's reply handler before returning. 0 = success; may raise.
  virtual int32_t VESK_CALL Exchange(uint8_t Ch, uint8_t Ch2, uint8_t* Send, uint8_t SendLen, uint8_t* Reply,
                                     uint8_t Wait, uint8_t ReplyMax) = 0;
  virtual void VESK_CALL SetReplyHandler(uint8_t Ch, ReplyHandler Handler) = 0;         // 19
  virtual void VESK_CALL Reserved20() {}                                                // 20
  virtual void VESK_CALL SetLineSetupHandler(uint8_t Ch, LineSetupHandler Handler) = 0; // 21

protected:
  ~PortDispatcher() = default; // the driver never releases the host's dispatcher
};
