// The host's port dispatcher for these checks: it answers from a script instead of a serial
// line and records every call the driver makes on it, with the bytes of each exchange.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "vesk/PortDispatcher.h"
#include "portkit/ExchangeTrace.h"
#include "portkit/HandlerSlots.h"
#include "portkit/Slot.h"

namespace host {

// What the host's own line raises when an exchange fails; the driver must absorb it.
class LineFault : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct PortCall {
  using Kind = portkit::Slot;
  Kind What = Kind::Exchange;
  uint8_t Ch = 0;
  // Exchange: its arguments, the reply its handler was given and how it ended
  portkit::ExchangeLine Exchange;
  bool OneBuffer = false; // send and reply buffer are the same address
  // ReportReplyState: the state; ConfigureLine: kind and parameters
  int32_t A = 0;
  int32_t B = 0;
  // SetReplyHandler, SetLineSetupHandler: the handler
  bool HasCode = false;
  void* Data = nullptr;
};

struct ExchangeAnswer {
  int32_t Result = 0;
  bool Raise = false;         // raise LineFault instead of returning
  std::vector<uint8_t> Reply; // for a read: placed in the reply buffer and handed to the handler
};

class ScriptedPort : public portkit::HandlerSlots {
public:
  int32_t VESK_CALL QueryErrorCode(uint8_t Ch) override;
  void VESK_CALL ReportReplyState(uint8_t Ch, uint8_t State) override;
  uint8_t VESK_CALL QueryLinkState(uint8_t Ch) override;
  void VESK_CALL ConfigureLine(uint8_t Ch, int32_t Kind, int32_t Params) override;
  int32_t VESK_CALL Exchange(uint8_t Ch, uint8_t Ch2, uint8_t* Send, uint8_t SendLen, uint8_t* Reply, uint8_t Wait,
                             uint8_t ReplyMax) override;
  void VESK_CALL SetReplyHandler(uint8_t Ch, ReplyHandler Handler) override;
  void VESK_CALL SetLineSetupHandler(uint8_t Ch, LineSetupHandler Handler) override;

  // Answers, in order, for the exchanges that send a command (ReplyMax 0) and for the reads;
  // with its queue empty a command succeeds and a read gets no reply.
  std::deque<ExchangeAnswer> Commands;
  std::deque<ExchangeAnswer> Reads;
  int32_t ErrorCode = 9;
  int32_t NoReplyResult = 2; // what a read returns that got nothing back while its answer says 0
  uint8_t LinkState = 1;
  // While set, a read's reply goes to this handler instead of the channel's: a late reply that a
  // dispatcher hands to a handler it kept from an earlier driver.
  std::optional<ReplyHandler> RepliesGoTo;

  std::vector<PortCall> Calls;
  std::vector<PortCall> Exchanges() const;
  // The exchanges as trace lines (portkit/ExchangeTrace.h) joined by " | ", so a wrong sequence
  // shows at a glance; one whose send and reply buffers differ is followed by "!two-buffers".
  std::string Wire() const;
  // The handler that the driver installed for the channel's line setup (Code null if none).
  LineSetupHandler LineSetup(uint8_t Ch) const;
  // The reply handler that the driver installed last for the channel.
  ReplyHandler ReplyHandlerOf(uint8_t Ch) const;

private:
  int32_t Answer(uint8_t Ch, uint8_t* Reply, uint8_t ReplyMax, portkit::ExchangeLine& Line);
  void Installed(PortCall::Kind What, uint8_t Ch, bool HasCode, void* Data);
};

} // namespace host
