#include "capi/PortBridge.h"

#include "capi/Outcome.h"

namespace capi {
namespace {

// The answer of the callback that failed last on this thread. The driver asks for the error
// code on the same thread right after the failure, so without an error_code callback that
// answer is the exchange's result.
thread_local int32_t tFailedAnswer = 0;

// Runs a callback; CallbackFailed when it fails.
template <class Call> void Check(const char* Callback, Call&& Run) {
  const int32_t answer = AnswerOf(Run);
  if (answer == 0) return;
  tFailedAnswer = answer;
  throw CallbackFailed("port", Callback, answer);
}

} // namespace

int32_t VESK_CALL PortBridge::QueryErrorCode(uint8_t Ch) {
  if (Port.error_code == nullptr) {
    const int32_t answer = tFailedAnswer;
    tFailedAnswer = 0;
    return answer != 0 ? answer : kFailed;
  }
  int32_t code = 0;
  const int32_t answer = AnswerOf([&] { return Port.error_code(Port.user, Ch, &code); });
  if (answer != 0) throw CallbackFailed("port", "error_code", answer);
  return code;
}

void VESK_CALL PortBridge::ReportReplyState(uint8_t Ch, uint8_t State) {
  if (Port.reply_state != nullptr) Check("reply_state", [&] { return Port.reply_state(Port.user, Ch, State); });
}

uint8_t VESK_CALL PortBridge::QueryLinkState(uint8_t Ch) {
  if (Port.link_state == nullptr) return 1;
  uint8_t state = 0;
  Check("link_state", [&] { return Port.link_state(Port.user, Ch, &state); });
  return state;
}

void VESK_CALL PortBridge::ConfigureLine(uint8_t Ch, int32_t Kind, int32_t Params) {
  if (Port.configure_line != nullptr)
    Check("configure_line", [&] { return Port.configure_line(Port.user, Ch, Kind, Params); });
}

int32_t VESK_CALL PortBridge::Exchange(uint8_t Ch, uint8_t /*Ch2*/, uint8_t* Send, uint8_t SendLen, uint8_t* Reply,
                                       uint8_t Wait, uint8_t ReplyMax) {
  uint8_t length = 0;
  const int32_t result = AnswerOf([&] { return Port.exchange(Port.user, Ch, Send, SendLen, Wait, ReplyMax, &length); });
  if (result != 0 || ReplyMax == 0) return result;
  // A read: the reply lies in the buffer (one buffer, Send and Reply alike); the driver hears
  // of it through its handler, with the length cut to what the buffer holds.
  switch (Deliver(Ch, Reply, length, Reply, ReplyMax).Outcome) {
  case portkit::Delivery::Accepted:
    return 0;
  case portkit::Delivery::Rejected:
    return kReplyRefused;
  case portkit::Delivery::NoHandler:
  case portkit::Delivery::NoReply:
    break;
  }
  return kNoReply;
}

bool PortBridge::SetUpLine(uint8_t Ch) {
  const LineSetupHandler setup = Handlers.LineSetup(Ch);
  if (setup.Code == nullptr) return false;
  setup.Code(setup.Data, Ch);
  return true;
}

} // namespace capi
