#include "simc/PortCallbacks.h"

#include <utility>

#include "capi/Outcome.h"
#include "simc/Simulator.h"

namespace simc {
namespace {

// The reply length of the exchange running on this thread.
thread_local uint8_t* tReplyLength = nullptr;

bool VESK_CALL Capture(void*, uint8_t, const uint8_t*, int32_t LastIndex, uint8_t* Length, int32_t) {
  if (tReplyLength != nullptr) *tReplyLength = Length != nullptr ? *Length : static_cast<uint8_t>(LastIndex + 1);
  return true;
}

PortDispatcher& Front(void* User) { return static_cast<vesk_sim*>(User)->Front(); }

int32_t VESK_CALL Exchange(void* User, uint8_t Ch, uint8_t* Buffer, uint8_t SendLen, uint8_t Wait, uint8_t ReplyMax,
                           uint8_t* ReplyLen) {
  uint8_t length = 0;
  // This thread's capture points at length until the exchange is over, however it ends.
  struct Capturing {
    uint8_t* Outer;
    explicit Capturing(uint8_t& L) : Outer(std::exchange(tReplyLength, &L)) {}
    ~Capturing() { tReplyLength = Outer; }
  } capturing(length);
  int32_t result = VESK_SIM_RC_LINE_FAULT;
  try {
    result = Front(User).Exchange(Ch, Ch, Buffer, SendLen, Buffer, Wait, ReplyMax);
  } catch (...) {
    // The line raised: a C port answers with the line's error code instead.
  }
  if (ReplyLen != nullptr) *ReplyLen = length;
  return result;
}

int32_t VESK_CALL LinkState(void* User, uint8_t Ch, uint8_t* State) {
  if (State == nullptr) return VESK_E_ARGUMENT;
  return capi::AnswerOf([&] {
    *State = Front(User).QueryLinkState(Ch);
    return 0;
  });
}

int32_t VESK_CALL ErrorCode(void* User, uint8_t Ch, int32_t* Code) {
  if (Code == nullptr) return VESK_E_ARGUMENT;
  return capi::AnswerOf([&] {
    *Code = Front(User).QueryErrorCode(Ch);
    return 0;
  });
}

int32_t VESK_CALL ReplyState(void* User, uint8_t Ch, uint8_t State) {
  return capi::AnswerOf([&] {
    Front(User).ReportReplyState(Ch, State);
    return 0;
  });
}

int32_t VESK_CALL ConfigureLine(void* User, uint8_t Ch, int32_t Kind, int32_t Params) {
  return capi::AnswerOf([&] {
    Front(User).ConfigureLine(Ch, Kind, Params);
    return 0;
  });
}

} // namespace

vesk_port PortOf(vesk_sim& Sim) {
  return vesk_port{&Sim, &Exchange, &LinkState, &ErrorCode, &ReplyState, &ConfigureLine};
}

ReplyHandler CaptureHandler() { return ReplyHandler{&Capture, nullptr}; }

} // namespace simc
