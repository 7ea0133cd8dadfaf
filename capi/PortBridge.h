// The C host's dispatcher (a vesk_port of callbacks) as the driver's PortDispatcher.
//
// The bridge keeps the driver's handlers itself and calls the reply handler once the host's
// exchange callback has placed a read's reply and its length, so a C host never sees a handler.
// A callback that answers non-zero is what a C++ slot raising would be: the bridge raises
// CallbackFailed for the driver, which then treats it as the dispatcher contract says.
#pragma once

#include <cstdint>

#include "portkit/HandlerSlots.h"
#include "vesk/veskc.h"

namespace capi {

class PortBridge final : public portkit::HandlerSlots {
public:
  // What Exchange returns for a read that brought no reply, and for one the handler refused.
  static constexpr int32_t kNoReply = 2;
  static constexpr int32_t kReplyRefused = 3;
  // The error code of a failure that no callback answered for (without an error_code callback).
  static constexpr int32_t kFailed = 1;

  explicit PortBridge(const vesk_port& Callbacks) : Port(Callbacks) {}

  int32_t VESK_CALL QueryErrorCode(uint8_t Ch) override;
  void VESK_CALL ReportReplyState(uint8_t Ch, uint8_t State) override;
  uint8_t VESK_CALL QueryLinkState(uint8_t Ch) override;
  void VESK_CALL ConfigureLine(uint8_t Ch, int32_t Kind, int32_t Params) override;
  int32_t VESK_CALL Exchange(uint8_t Ch, uint8_t Ch2, uint8_t* Send, uint8_t SendLen, uint8_t* Reply, uint8_t Wait,
                             uint8_t ReplyMax) override;

  // Runs the line setup that the driver installed for Ch; false when it has installed none.
  bool SetUpLine(uint8_t Ch);

private:
  const vesk_port Port;
};

} // namespace capi
