/*
 * Puts a simulated forecourt behind the C port's callbacks. Each callback turns its user pointer
 * back into the simport and forwards to its Forecourt; an exchange also captures the reply length
 * and adds a formatted line to Trace, which simport_take_trace empties under the same Mutex. Setup
 * requests travel the other way, from the forecourt through AskSetup to the driver given to
 * simport_bind; until a driver is bound they are dropped.
 */
#include "tests/capi/support/SimPort.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

#include "portkit/ExchangeTrace.h"
#include "sim/Clock.h"
#include "sim/Forecourt.h"

struct simport {
  // Forecourt takes Clock here, so Clock has to stay declared ahead of it. The setup handlers keep
  // this object's address, so it must not be copied or moved.
  explicit simport(int32_t TotalizerStart) : Forecourt(Clock, Settings(TotalizerStart)) {
    for (int ch = 1; ch <= sim::Forecourt::kChannels; ++ch)
      Forecourt.SetLineSetupHandler(static_cast<uint8_t>(ch), LineSetupHandler{&AskSetup, this});
  }

  static sim::DispenserSettings Settings(int32_t TotalizerStart) {
    sim::DispenserSettings s;
    s.TotalizerStart = TotalizerStart;
    return s;
  }

  // The forecourt wants the line set up again: the driver does it, through the C interface.
  static void VESK_CALL AskSetup(void* Self, uint8_t Ch) {
    auto* self = static_cast<simport*>(Self);
    if (self->Bound != nullptr) vesk_setup_line(self->Bound, Ch);
  }

  // What the forecourt hands the installed reply handler: the read's reply, already in the
  // buffer. The driver's own handler is the bridge's to call.
  struct Read {
    portkit::ExchangeLine* Line;
    uint8_t Length = 0;
  };
  static bool VESK_CALL Capture(void* Self, uint8_t, const uint8_t* Bytes, int32_t, uint8_t* Length, int32_t) {
    auto* read = static_cast<Read*>(Self);
    read->Length = *Length;
    read->Line->NoteHanded(Bytes, *Length);
    return true;
  }

  void Note(const std::string& Line) {
    std::lock_guard<std::mutex> lock(Mutex);
    Trace += (Trace.empty() ? "" : " | ") + Line;
  }

  sim::ManualClock Clock;
  sim::Forecourt Forecourt;
  // Not owned: destroying the adapter leaves the driver alone.
  vesk_driver* Bound = nullptr;
  std::mutex Mutex;
  std::string Trace;
};

namespace {

simport& Sim(void* User) { return *static_cast<simport*>(User); }

int32_t VESK_CALL Exchange(void* User, uint8_t Ch, uint8_t* Buffer, uint8_t SendLen, uint8_t Wait, uint8_t ReplyMax,
                           uint8_t* ReplyLen) {
  simport& s = Sim(User);
  // Made before the exchange, while Buffer still holds the bytes to send: the same buffer then
  // receives the reply.
  portkit::ExchangeLine line = portkit::ExchangeLine::Of(Ch, Ch, Buffer, SendLen, Wait, ReplyMax);
  simport::Read read{&line};
  // Installed anew for each exchange, since it points at this call's read. If the handler does not
  // run, the reported length stays 0.
  s.Forecourt.SetReplyHandler(Ch, ReplyHandler{&simport::Capture, &read});
  int32_t result = 0;
  try {
    result = s.Forecourt.Exchange(Ch, Ch, Buffer, SendLen, Buffer, Wait, ReplyMax);
  } catch (const std::exception&) {
    result = s.Forecourt.QueryErrorCode(Ch); // a C port answers with a code, it never raises
  }
  *ReplyLen = read.Length;
  // Set after the catch, so the trace shows the code the driver gets, also when the forecourt
  // raised.
  line.Result = result;
  s.Note(portkit::Format(line));
  return result;
}

int32_t VESK_CALL LinkState(void* User, uint8_t Ch, uint8_t* State) {
  *State = Sim(User).Forecourt.QueryLinkState(Ch);
  return 0;
}

int32_t VESK_CALL ErrorCode(void* User, uint8_t Ch, int32_t* Code) {
  *Code = Sim(User).Forecourt.QueryErrorCode(Ch);
  return 0;
}

int32_t VESK_CALL ReplyState(void* User, uint8_t Ch, uint8_t State) {
  Sim(User).Forecourt.ReportReplyState(Ch, State);
  return 0;
}

int32_t VESK_CALL ConfigureLine(void* User, uint8_t Ch, int32_t Kind, int32_t Params) {
  Sim(User).Forecourt.ConfigureLine(Ch, Kind, Params);
  return 0;
}

// The number passes straight through, so the SIMPORT_ constants must equal sim::Fault's values.
sim::Fault FaultOf(int32_t Fault) { return static_cast<sim::Fault>(Fault); }

} // namespace

extern "C" {

simport* simport_create(int32_t totalizer_start) { return new simport(totalizer_start); }
void simport_destroy(simport* sim) { delete sim; }

void simport_port(simport* sim, vesk_port* port) {
  *port = vesk_port{sim, &Exchange, &LinkState, &ErrorCode, &ReplyState, &ConfigureLine};
}

void simport_bind(simport* sim, vesk_driver* driver) { sim->Bound = driver; }
void simport_advance(simport* sim, int32_t ms) { sim->Clock.Advance(ms); }
void simport_inject(simport* sim, int32_t ch, int32_t fault, int32_t count, int32_t after) {
  sim->Forecourt.Inject(ch, FaultOf(fault), count, after);
}

void simport_take_trace(simport* sim, char* buffer, uint32_t size) {
  std::string trace;
  {
    std::lock_guard<std::mutex> lock(sim->Mutex);
    // Swapping keeps the copying outside the lock, and empties the trace even when size is 0.
    trace.swap(sim->Trace);
  }
  // Returns before size - 1 could wrap round. With size 8 and 20 characters waiting, 7 are copied
  // and buffer[7] ends them; the other 13 are gone.
  if (size == 0) return;
  const std::size_t n = std::min<std::size_t>(trace.size(), size - 1);
  std::memcpy(buffer, trace.data(), n);
  buffer[n] = '\0';
}

int32_t simport_totalizer(simport* sim, int32_t ch) {
  return static_cast<int32_t>(sim->Forecourt.At(ch).View().Totalizer);
}
int32_t simport_last_filling(simport* sim, int32_t ch) {
  return static_cast<int32_t>(sim->Forecourt.At(ch).View().LastEnded.Volume);
}
uint32_t simport_setups_asked(simport* sim, int32_t ch) { return sim->Forecourt.Stats(ch).LineSetupsCalled; }
uint32_t simport_lines_configured(simport* sim, int32_t ch) { return sim->Forecourt.Stats(ch).LineConfigured; }

} // extern "C"
