/*
 * Keeps one ordered trace of calls and pauses, and answers exchanges from a queue, a callback or a
 * default. An exchange reserves its trace line, works out its answer in Answering, then fills the
 * line in. Calls of the seven kinds go through Injected, which counts them and fires the armed
 * failures. Shared state sits behind one recursive mutex, since Injected locks it again while
 * Answering holds it; hooks, the Responder and reply handlers run outside that lock, so they can
 * wait for other threads that log.
 */
#include "tests/support/FakeDispatcher.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "portkit/ReplyDelivery.h"

namespace fake {

// A length of 0 or 1 has no R[1], so State is dropped.
std::vector<uint8_t> OddReply(std::size_t Length, uint8_t State) {
  std::vector<uint8_t> r(Length, 0);
  if (Length > 1) r[1] = State;
  return r;
}

std::string Hex(const uint8_t* Bytes, std::size_t Count) {
  std::string s = "[";
  char buf[4];
  for (std::size_t i = 0; i < Count; ++i) {
    std::snprintf(buf, sizeof buf, "%02X", Bytes[i]);
    if (i) s += ',';
    s += buf;
  }
  return s + "]";
}

std::string Hex(const std::vector<uint8_t>& Bytes) { return Hex(Bytes.data(), Bytes.size()); }

void Dispatcher::Log(std::string Line) {
  std::lock_guard<std::recursive_mutex> g(Mutex);
  Lines.push_back(std::move(Line));
}

void Dispatcher::Paused(uint32_t Milliseconds) {
  Log("Sleep(" + std::to_string(Milliseconds) + ")");
  if (DuringPause) DuringPause(Milliseconds);
}

void Dispatcher::FailCall(Call Kind, int Nth, std::optional<int32_t> Returns) {
  std::lock_guard<std::recursive_mutex> g(Mutex);
  // Stored as an absolute call number: after 5 calls, Nth 1 arms call 6. An Nth below 1 never
  // fires, as the count has already passed it.
  Failures.push_back({Kind, CallCount[static_cast<int>(Kind)] + Nth, Returns});
}

int Dispatcher::Calls(Call Kind) const {
  std::lock_guard<std::recursive_mutex> g(Mutex);
  return CallCount[static_cast<int>(Kind)];
}

// Value is written only when true is returned. An armed entry is erased as it fires, so it fails a
// single call; of two armed for the same number, the second never fires.
bool Dispatcher::Injected(Call Kind, int32_t& Value) {
  std::optional<int32_t> returns;
  {
    std::lock_guard<std::recursive_mutex> g(Mutex);
    const int n = ++CallCount[static_cast<int>(Kind)];
    auto it =
        std::find_if(Failures.begin(), Failures.end(), [&](const Armed& a) { return a.Kind == Kind && a.At == n; });
    if (it == Failures.end()) return false;
    returns = it->Returns;
    Failures.erase(it);
  }
  if (!returns) throw std::runtime_error(std::string(CallName(Kind)) + " failed (injected)");
  Value = *returns;
  return true;
}

int Dispatcher::MaxOverlap() const {
  std::lock_guard<std::recursive_mutex> g(Mutex);
  return MostInFlight;
}

int32_t VESK_CALL Dispatcher::QueryErrorCode(uint8_t Ch) {
  Log("QueryErrorCode(" + std::to_string(Ch) + ")");
  int32_t injected = 0;
  if (Injected(Call::QueryErrorCode, injected)) return injected;
  if (ThrowInQueryErrorCode) throw std::runtime_error("QueryErrorCode failed");
  return ErrorCode;
}

void VESK_CALL Dispatcher::ReportReplyState(uint8_t Ch, uint8_t State) {
  if (TraceReplyStates) Log("ReportReplyState(" + std::to_string(Ch) + "," + std::to_string(State) + ")");
  int32_t ignored = 0;
  // There is no result to hand back, so a value given to FailCall is ignored and the call raises.
  if (Injected(Call::ReportReplyState, ignored)) throw std::runtime_error("ReportReplyState failed (injected)");
}

uint8_t VESK_CALL Dispatcher::QueryLinkState(uint8_t Ch) {
  Log("QueryLinkState(" + std::to_string(Ch) + ")");
  int32_t injected = 0;
  if (Injected(Call::QueryLinkState, injected)) return static_cast<uint8_t>(injected);
  std::lock_guard<std::recursive_mutex> g(Mutex);
  if (Current.ThrowInLinkState) throw std::runtime_error("QueryLinkState failed");
  // Current is shared by all channels: this is the state from the latest answer stored, whichever
  // channel it was for.
  return Current.LinkState;
}

void VESK_CALL Dispatcher::ConfigureLine(uint8_t Ch, int32_t Kind, int32_t Params) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "ConfigureLine(%u,%d,0x%08X)", Ch, Kind, static_cast<unsigned>(Params));
  Log(buf);
  int32_t ignored = 0;
  if (Injected(Call::ConfigureLine, ignored)) throw std::runtime_error("ConfigureLine failed (injected)");
  if (ThrowInConfigureLine) throw std::runtime_error("ConfigureLine failed");
}

// The empty line holds the exchange's position, so calls logged during it come after; a trace read
// before Fill shows it empty.
Dispatcher::Place Dispatcher::Reserve() {
  std::lock_guard<std::recursive_mutex> g(Mutex);
  Lines.emplace_back();
  return {Lines.size() - 1, Epoch};
}

void Dispatcher::Fill(const Place& At, std::string Line) {
  std::lock_guard<std::recursive_mutex> g(Mutex);
  // After ClearTrace the same index may belong to a newer line, so a place from an earlier epoch
  // is dropped.
  if (At.Epoch == Epoch && At.Index < Lines.size()) Lines[At.Index] = std::move(Line);
}

int32_t VESK_CALL Dispatcher::Exchange(uint8_t Ch, uint8_t Ch2, uint8_t* Send, uint8_t SendLen, uint8_t* ReplyBuf,
                                       uint8_t Wait, uint8_t ReplyMax) {
  portkit::ExchangeLine line = portkit::ExchangeLine::Of(Ch, Ch2, Send, SendLen, Wait, ReplyMax);
  const Place place = Reserve();
  if (Send != ReplyBuf) Log("!two-buffers(" + std::to_string(Ch) + ")");
  return portkit::Traced(
      line, [&] { return Answering(Ch, Send, SendLen, ReplyBuf, ReplyMax, line); },
      [&](const portkit::ExchangeLine& Done) { Fill(place, portkit::Format(Done)); });
}

// The answer comes from an armed failure first, then the script, then Responder, then a default
// Answer.
int32_t Dispatcher::Answering(uint8_t Ch, const uint8_t* Send, uint8_t SendLen, uint8_t* ReplyBuf, uint8_t ReplyMax,
                              portkit::ExchangeLine& Line) {
  // Counts the exchanges in progress on the channel, however this one ends.
  struct InFlightMark {
    Dispatcher& D;
    uint8_t C;
    InFlightMark(Dispatcher& d, uint8_t c) : D(d), C(c) {
      std::lock_guard<std::recursive_mutex> g(D.Mutex);
      D.MostInFlight = std::max(D.MostInFlight, ++D.InFlight[C]);
    }
    ~InFlightMark() {
      std::lock_guard<std::recursive_mutex> g(D.Mutex);
      --D.InFlight[C];
    }
  } mark(*this, Ch);
  // Runs with the exchange already counted, so a hook that blocks here lets a second exchange on
  // the channel show up in MaxOverlap as 2.
  if (DuringExchange) DuringExchange(Ch);
  Answer a;
  bool scripted = false;
  {
    std::lock_guard<std::recursive_mutex> g(Mutex);
    if (SendLen > 0) SentBytes.emplace_back(Send, Send + SendLen);
    // An injected failure takes the place of the answer; the script stays as it was.
    int32_t injected = 0;
    // A failure armed without a value raises from here, leaving Current as the previous exchange
    // set it.
    if (Injected(Call::Exchange, injected)) {
      Current = Answer{};
      return injected;
    }
    if (!Answers.empty()) {
      a = Answers.front();
      Answers.pop_front();
      scripted = true;
    }
  }
  if (!scripted && Responder) a = Responder(Ch, SendLen, ReplyMax);
  {
    std::lock_guard<std::recursive_mutex> g(Mutex);
    // Stored before anything below can raise, so QueryLinkState follows this answer even after a
    // failed exchange.
    Current = a;
  }
  // Raise wins when Throw is set as well.
  if (a.Raise) std::rethrow_exception(a.Raise);
  if (a.Throw) throw std::runtime_error(kExchangeFailed);
  // With no room for a reply this is a command: the answer's Reply and Length are ignored and no
  // handler runs.
  if (ReplyMax == 0) return a.Result;
  const ReplyHandler handler = a.CallHandler ? Handlers.Reply(Ch) : ReplyHandler{};
  if (a.Length >= 0) {
    portkit::PlaceReply(a.Reply.data(), a.Reply.size(), ReplyBuf, ReplyMax);
    // The length wraps at 256: 300 is handed over as 44 with last index 43, and 0 gives last index
    // -1.
    uint8_t length = static_cast<uint8_t>(a.Length);
    portkit::CallReplyHandler(handler, Ch, ReplyBuf, static_cast<int32_t>(length) - 1, &length, 0, &Line);
    return a.Result;
  }
  const portkit::Delivered d =
      portkit::DeliverReply(handler, Ch, a.Reply.data(), a.Reply.size(), ReplyBuf, ReplyMax, &Line);
  // Only a result of 0 is replaced when no reply came; a scripted 1 stays 1.
  return d.Outcome == portkit::Delivery::NoReply && a.Result == 0 ? NoReplyResult : a.Result;
}

// Raises before the caller touches the handler table, so a failed installation leaves the earlier
// handler in place.
void Dispatcher::Installing(Call Kind, uint8_t Ch, bool Throw) {
  const std::string name = CallName(Kind);
  Log(name + "(" + std::to_string(Ch) + ")");
  int32_t ignored = 0;
  if (Injected(Kind, ignored)) throw std::runtime_error(name + " failed (injected)");
  if (Throw) throw std::runtime_error(name + " failed");
}

void VESK_CALL Dispatcher::SetReplyHandler(uint8_t Ch, ReplyHandler Handler) {
  Installing(Call::SetReplyHandler, Ch, ThrowInSetReplyHandler);
  portkit::HandlerSlots::SetReplyHandler(Ch, Handler);
  std::lock_guard<std::recursive_mutex> g(Mutex);
  LastReplyHandler = Handler;
}

void VESK_CALL Dispatcher::SetLineSetupHandler(uint8_t Ch, LineSetupHandler Handler) {
  Installing(Call::SetLineSetupHandler, Ch, ThrowInSetLineSetupHandler);
  portkit::HandlerSlots::SetLineSetupHandler(Ch, Handler);
  std::lock_guard<std::recursive_mutex> g(Mutex);
  LastLineSetupHandler = Handler;
}

void Dispatcher::Script(std::vector<Answer> A) {
  std::lock_guard<std::recursive_mutex> g(Mutex);
  // Replaces answers still waiting, whereas Push adds behind them.
  Answers.assign(A.begin(), A.end());
}

void Dispatcher::Push(Answer A) {
  std::lock_guard<std::recursive_mutex> g(Mutex);
  Answers.push_back(std::move(A));
}

std::vector<std::string> Dispatcher::Trace() const {
  std::lock_guard<std::recursive_mutex> g(Mutex);
  return Lines;
}

std::vector<std::string> Dispatcher::Trace(const std::vector<std::string>& Prefixes) const {
  std::vector<std::string> out;
  // Filters a copy, so the mutex is not held during the loop.
  for (const auto& l : Trace()) {
    bool keep = l.rfind('!', 0) == 0;
    for (const auto& p : Prefixes) keep = keep || l.rfind(p, 0) == 0;
    if (keep) out.push_back(l);
  }
  return out;
}

std::vector<std::vector<uint8_t>> Dispatcher::Sent() const {
  std::lock_guard<std::recursive_mutex> g(Mutex);
  return SentBytes;
}

// Call counts, armed failures and waiting answers survive, so FailCall numbering carries on.
void Dispatcher::ClearTrace() {
  std::lock_guard<std::recursive_mutex> g(Mutex);
  Lines.clear();
  SentBytes.clear();
  ++Epoch;
}

} // namespace fake
