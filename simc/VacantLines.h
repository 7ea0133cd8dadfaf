// A forecourt with dispensers on its first channels only: an exchange on a channel above them
// reaches nobody and gets no answer, as on a line with nothing at its end. Everything else is the
// forecourt's.
#pragma once

#include <cstdint>

#include "sim/Forecourt.h"
#include "sim/Wire.h"
#include "vesk/PortDispatcher.h"

namespace simc {

class VacantLines final : public PortDispatcher {
public:
  VacantLines(sim::Forecourt& Court, int Dispensers) : Inner(Court), Count(Dispensers) {}

  int Dispensers() const { return Count; }
  // A channel of 1..32 with no dispenser on it.
  bool Vacant(int Ch) const { return Ch > Count && Ch <= sim::Forecourt::kChannels; }

  int32_t VESK_CALL QueryErrorCode(uint8_t Ch) override {
    return Vacant(Ch) ? sim::wire::kErrNoReply : Inner.QueryErrorCode(Ch);
  }
  void VESK_CALL ReportReplyState(uint8_t Ch, uint8_t State) override { Inner.ReportReplyState(Ch, State); }
  uint8_t VESK_CALL QueryLinkState(uint8_t Ch) override { return Inner.QueryLinkState(Ch); }
  void VESK_CALL ConfigureLine(uint8_t Ch, int32_t Kind, int32_t Params) override {
    Inner.ConfigureLine(Ch, Kind, Params);
  }
  int32_t VESK_CALL Exchange(uint8_t Ch, uint8_t Ch2, uint8_t* Send, uint8_t SendLen, uint8_t* Reply, uint8_t Wait,
                             uint8_t ReplyMax) override {
    if (Vacant(Ch)) return sim::wire::kErrNoReply;
    return Inner.Exchange(Ch, Ch2, Send, SendLen, Reply, Wait, ReplyMax);
  }
  void VESK_CALL SetReplyHandler(uint8_t Ch, ReplyHandler Handler) override { Inner.SetReplyHandler(Ch, Handler); }
  void VESK_CALL SetLineSetupHandler(uint8_t Ch, LineSetupHandler Handler) override {
    Inner.SetLineSetupHandler(Ch, Handler);
  }

private:
  sim::Forecourt& Inner;
  const int Count;
};

} // namespace simc
