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

// Runs Body on the front of User's forecourt, held as a call of this thread; Gone's answer when
// the forecourt is no live one.
template <class Body> int32_t OnFront(void* User, int32_t Gone, Body&& Run) noexcept {
  try {
    const capi::HandleTable::Call call(Simulators(), reinterpret_cast<std::uintptr_t>(User), capi::ThisThread());
    return Run(static_cast<Simulator*>(call.Object())->Front());
  } catch (const capi::BadArgument&) {
    return Gone;
  } catch (...) {
    return capi::kCallbackRaised;
  }
}

int32_t VESK_CALL Exchange(void* User, uint8_t Ch, uint8_t* Buffer, uint8_t SendLen, uint8_t Wait, uint8_t ReplyMax,
                           uint8_t* ReplyLen) {
  uint8_t length = 0;
  // This thread's capture points at length until the exchange is over, however it ends.
  struct Capturing {
    uint8_t* Outer;
    explicit Capturing(uint8_t& L) : Outer(std::exchange(tReplyLength, &L)) {}
    ~Capturing() { tReplyLength = Outer; }
  } capturing(length);
  const int32_t result = OnFront(User, VESK_SIM_RC_NO_REPLY, [&](PortDispatcher& Front) {
    try {
      return Front.Exchange(Ch, Ch, Buffer, SendLen, Buffer, Wait, ReplyMax);
    } catch (...) {
      return VESK_SIM_RC_LINE_FAULT; // the line raised: a C port answers with the line's error code instead
    }
  });
  if (ReplyLen != nullptr) *ReplyLen = length;
  return result;
}

// A released forecourt's line is up, as a channel without a dispenser is.
int32_t VESK_CALL LinkState(void* User, uint8_t Ch, uint8_t* State) {
  if (State == nullptr) return VESK_E_ARGUMENT;
  *State = 1;
  return OnFront(User, 0, [&](PortDispatcher& Front) {
    *State = Front.QueryLinkState(Ch);
    return 0;
  });
}

int32_t VESK_CALL ErrorCode(void* User, uint8_t Ch, int32_t* Code) {
  if (Code == nullptr) return VESK_E_ARGUMENT;
  *Code = VESK_SIM_RC_NO_REPLY;
  return OnFront(User, 0, [&](PortDispatcher& Front) {
    *Code = Front.QueryErrorCode(Ch);
    return 0;
  });
}

int32_t VESK_CALL ReplyState(void* User, uint8_t Ch, uint8_t State) {
  return OnFront(User, 0, [&](PortDispatcher& Front) {
    Front.ReportReplyState(Ch, State);
    return 0;
  });
}

int32_t VESK_CALL ConfigureLine(void* User, uint8_t Ch, int32_t Kind, int32_t Params) {
  return OnFront(User, 0, [&](PortDispatcher& Front) {
    Front.ConfigureLine(Ch, Kind, Params);
    return 0;
  });
}

} // namespace

vesk_port PortOf(vesk_sim* Handle) {
  return vesk_port{Handle, &Exchange, &LinkState, &ErrorCode, &ReplyState, &ConfigureLine};
}

ReplyHandler CaptureHandler() { return ReplyHandler{&Capture, nullptr}; }

} // namespace simc
