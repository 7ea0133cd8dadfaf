// A recording port dispatcher for the driver's tests.
//
// Every call the driver makes on it, and every pause handed to Paused (drvtest::RecordedPauses
// does that for a scope), lands in one ordered trace of readable lines:
//   SetReplyHandler(3)  ch03 > 30  QueryLinkState(3)  Sleep(100)
// An exchange's line takes the one trace format (portkit/ExchangeTrace.h) and its place where the
// exchange began, before the calls that the reply handler makes during it. A line starting with
// "!" flags a breach of the dispatcher contract by the driver (an exchange whose send and reply
// buffers differ: "!two-buffers(3)"); every view of the trace keeps it.
// Exchanges answer from a per-test script, one Answer per exchange, then a default: a command
// succeeds and a read gets no reply.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vesk/PortDispatcher.h"
#include "portkit/ExchangeTrace.h"
#include "portkit/HandlerSlots.h"
#include "portkit/Slot.h"

namespace fake {

struct Answer {
  int32_t Result = 0;            // what Exchange returns
  bool Throw = false;            // Exchange raises instead (std::runtime_error)
  std::exception_ptr Raise;      // Exchange raises this instead (any exception a host might throw)
  std::vector<uint8_t> Reply;    // for a read: bytes placed in the reply buffer (none: no reply)
  int Length = -1;               // for a read: hand the handler this length (and Length - 1 as the
                                 // last index) whatever arrived, as a hostile dispatcher would;
                                 // -1: deliver the reply as it is
  bool CallHandler = true;       // for a read: call the reply handler
  uint8_t LinkState = 1;         // what QueryLinkState returns after this exchange
  bool ThrowInLinkState = false; // QueryLinkState raises after this exchange
};

// The calls that the driver makes on a dispatcher, as FailCall and Calls name them.
using Call = portkit::Slot;
constexpr int kCallKinds = static_cast<int>(portkit::kSlots);
inline const char* CallName(Call Kind) { return portkit::SlotName(Kind); }

// What the exchange lines of the trace start with, for Trace's prefixes.
inline const std::string kExchangeLine = "ch";
// What a scripted Throw raises from Exchange.
inline const std::string kExchangeFailed = "exchange failed";

// A status reply of a length that no reply layout has: State at R[1], zeros elsewhere.
std::vector<uint8_t> OddReply(std::size_t Length, uint8_t State);

class Dispatcher : public portkit::HandlerSlots {
public:
  int32_t VESK_CALL QueryErrorCode(uint8_t Ch) override;
  void VESK_CALL ReportReplyState(uint8_t Ch, uint8_t State) override;
  uint8_t VESK_CALL QueryLinkState(uint8_t Ch) override;
  void VESK_CALL ConfigureLine(uint8_t Ch, int32_t Kind, int32_t Params) override;
  int32_t VESK_CALL Exchange(uint8_t Ch, uint8_t Ch2, uint8_t* Send, uint8_t SendLen, uint8_t* Reply, uint8_t Wait,
                             uint8_t ReplyMax) override;
  void VESK_CALL SetReplyHandler(uint8_t Ch, ReplyHandler Handler) override;
  void VESK_CALL SetLineSetupHandler(uint8_t Ch, LineSetupHandler Handler) override;

  // The script and the knobs of the calls around the exchange.
  void Script(std::vector<Answer> Answers);
  void Push(Answer A);
  int32_t ErrorCode = 0;
  int32_t NoReplyResult = 2; // what a read returns that got nothing back while its answer says 0
  bool ThrowInSetReplyHandler = false;
  bool ThrowInQueryErrorCode = false;
  bool ThrowInConfigureLine = false;
  bool ThrowInSetLineSetupHandler = false;
  bool TraceReplyStates = true;

  // Runs inside every exchange, before the scripted answer (a test's hook into the exchange).
  std::function<void(uint8_t Ch)> DuringExchange;
  // Answers an exchange when the script is empty (default: a bare success). Set it before the
  // driver's threads start; it may be called from several threads at once.
  std::function<Answer(uint8_t Ch, uint8_t SendLen, uint8_t ReplyMax)> Responder;
  // Runs at every recorded pause, after its trace line, on the pausing thread.
  std::function<void(uint32_t Milliseconds)> DuringPause;

  // Makes the Nth call of a kind from now on (1: the next one) fail. It is traced as usual, then
  // raises std::runtime_error("<call> failed (injected)"), or, given a value, returns that
  // instead of its answer: Exchange its result, QueryErrorCode its code, QueryLinkState its link
  // state (a call without a result raises). Several can be armed at once.
  void FailCall(Call Kind, int Nth, std::optional<int32_t> Returns = std::nullopt);
  // How many calls of a kind have been made.
  int Calls(Call Kind) const;

  // The most exchanges that were ever in progress at once on one channel.
  int MaxOverlap() const;

  std::vector<std::string> Trace() const;
  // Only the lines that start with one of the given prefixes (kExchangeLine, "Sleep", ...), and
  // those that flag a breach.
  std::vector<std::string> Trace(const std::vector<std::string>& Prefixes) const;
  // The bytes of each exchange that sent something, in order.
  std::vector<std::vector<uint8_t>> Sent() const;
  void ClearTrace();
  void Log(std::string Line);
  // Records a pause of the driver's ("Sleep(100)"), then runs DuringPause.
  void Paused(uint32_t Milliseconds);

  // The handlers last installed, on any channel (each channel's own are in the table).
  ReplyHandler LastReplyHandler{};
  LineSetupHandler LastLineSetupHandler{};

private:
  // Where an exchange's line goes: its index, unless the trace was cleared meanwhile.
  struct Place {
    std::size_t Index;
    uint64_t Epoch;
  };
  Place Reserve();
  void Fill(const Place& At, std::string Line);
  // The exchange itself: the script, the knobs and the reply; Line notes the reply handed over.
  int32_t Answering(uint8_t Ch, const uint8_t* Send, uint8_t SendLen, uint8_t* ReplyBuf, uint8_t ReplyMax,
                    portkit::ExchangeLine& Line);

  // Counts the call; true (with the value to return) when it is one armed to fail, which raises
  // unless a value was given.
  bool Injected(Call Kind, int32_t& Value);
  // A handler call traced and counted; it raises when injected or when Throw is set.
  void Installing(Call Kind, uint8_t Ch, bool Throw);
  struct Armed {
    Call Kind;
    int At;
    std::optional<int32_t> Returns;
  };

  mutable std::recursive_mutex Mutex;
  std::vector<Armed> Failures;
  int CallCount[kCallKinds] = {};
  std::deque<Answer> Answers;
  Answer Current;
  std::vector<std::string> Lines;
  uint64_t Epoch = 0; // counts ClearTrace
  std::vector<std::vector<uint8_t>> SentBytes;
  int InFlight[256] = {};
  int MostInFlight = 0;
};

// A compact hex rendering of record bytes: [40,03,14].
std::string Hex(const uint8_t* Bytes, std::size_t Count);
std::string Hex(const std::vector<uint8_t>& Bytes);

} // namespace fake
