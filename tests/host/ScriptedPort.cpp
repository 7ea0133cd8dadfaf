/*
 * Plays the host's side of the port: every call the driver makes is appended to Calls first and
 * then answered from the script's fields and queues. An exchange takes its answer from one of two
 * queues, has the reply delivered to a handler, and then completes its own record with how it
 * ended. Installed handlers are recorded and also passed on to the base class.
 */
#include "ScriptedPort.h"

namespace host {

namespace {

// Takes the oldest answer off the queue; an empty queue gives a default one, with Result 0, no
// fault and no reply.
ExchangeAnswer Next(std::deque<ExchangeAnswer>& Queue) {
  if (Queue.empty()) return {};
  ExchangeAnswer a = std::move(Queue.front());
  Queue.pop_front();
  return a;
}

PortCall Record(PortCall::Kind What, uint8_t Ch) {
  PortCall c;
  c.What = What;
  c.Ch = Ch;
  return c;
}

} // namespace

int32_t VESK_CALL ScriptedPort::QueryErrorCode(uint8_t Ch) {
  Calls.push_back(Record(PortCall::Kind::QueryErrorCode, Ch));
  return ErrorCode;
}

void VESK_CALL ScriptedPort::ReportReplyState(uint8_t Ch, uint8_t State) {
  PortCall c = Record(PortCall::Kind::ReportReplyState, Ch);
  c.A = State;
  Calls.push_back(c);
}

uint8_t VESK_CALL ScriptedPort::QueryLinkState(uint8_t Ch) {
  Calls.push_back(Record(PortCall::Kind::QueryLinkState, Ch));
  return LinkState;
}

void VESK_CALL ScriptedPort::ConfigureLine(uint8_t Ch, int32_t Kind, int32_t Params) {
  PortCall c = Record(PortCall::Kind::ConfigureLine, Ch);
  c.A = Kind;
  c.B = Params;
  Calls.push_back(c);
}

int32_t VESK_CALL ScriptedPort::Exchange(uint8_t Ch, uint8_t Ch2, uint8_t* Send, uint8_t SendLen, uint8_t* Reply,
                                         uint8_t Wait, uint8_t ReplyMax) {
  // The handler records calls of its own during the exchange: this one's entry is found by index.
  const std::size_t at = Calls.size();
  PortCall c = Record(PortCall::Kind::Exchange, Ch);
  c.Exchange = portkit::ExchangeLine::Of(Ch, Ch2, Send, SendLen, Wait, ReplyMax);
  c.OneBuffer = Send == Reply;
  Calls.push_back(c);
  // A copy, not a reference into Calls: a handler that calls the port again appends to the vector,
  // which may move its elements.
  portkit::ExchangeLine line = c.Exchange;
  return portkit::Traced(
      line, [&] { return Answer(Ch, Reply, ReplyMax, line); },
      [&](const portkit::ExchangeLine& Done) { Calls[at].Exchange = Done; });
}

int32_t ScriptedPort::Answer(uint8_t Ch, uint8_t* Reply, uint8_t ReplyMax, portkit::ExchangeLine& Line) {
  const bool read = ReplyMax > 0;
  // The answer is used up here even if it raises, so the next exchange of that kind gets the next
  // one.
  ExchangeAnswer a = Next(read ? Reads : Commands);
  if (a.Raise) throw LineFault("the line is down");
  // For a command the scripted Reply is ignored.
  if (!read) return a.Result;
  const portkit::Delivered d =
      RepliesGoTo ? portkit::DeliverReply(*RepliesGoTo, Ch, a.Reply.data(), a.Reply.size(), Reply, ReplyMax, &Line)
                  : Deliver(Ch, a.Reply.data(), a.Reply.size(), Reply, ReplyMax, &Line);
  // Only a Result of 0 is replaced: a read without a reply returns 2 by default, while a scripted
  // 3 stays 3.
  return d.Outcome == portkit::Delivery::NoReply && a.Result == 0 ? NoReplyResult : a.Result;
}

void ScriptedPort::Installed(PortCall::Kind What, uint8_t Ch, bool HasCode, void* Data) {
  PortCall c = Record(What, Ch);
  c.HasCode = HasCode;
  c.Data = Data;
  Calls.push_back(c);
}

void VESK_CALL ScriptedPort::SetReplyHandler(uint8_t Ch, ReplyHandler Handler) {
  // Only whether there is code is recorded, so a removed handler shows as HasCode false.
  Installed(PortCall::Kind::SetReplyHandler, Ch, Handler.Code != nullptr, Handler.Data);
  portkit::HandlerSlots::SetReplyHandler(Ch, Handler);
}

void VESK_CALL ScriptedPort::SetLineSetupHandler(uint8_t Ch, LineSetupHandler Handler) {
  Installed(PortCall::Kind::SetLineSetupHandler, Ch, Handler.Code != nullptr, Handler.Data);
  portkit::HandlerSlots::SetLineSetupHandler(Ch, Handler);
}

std::vector<PortCall> ScriptedPort::Exchanges() const {
  std::vector<PortCall> out;
  for (const auto& c : Calls)
    if (c.What == PortCall::Kind::Exchange) out.push_back(c);
  return out;
}

std::string ScriptedPort::Wire() const {
  std::string text;
  for (const auto& c : Exchanges()) {
    if (!text.empty()) text += " | ";
    text += portkit::Format(c.Exchange);
    if (!c.OneBuffer) text += " | !two-buffers";
  }
  return text;
}

LineSetupHandler ScriptedPort::LineSetup(uint8_t Ch) const { return Handlers.LineSetup(Ch); }

ReplyHandler ScriptedPort::ReplyHandlerOf(uint8_t Ch) const { return Handlers.Reply(Ch); }

} // namespace host
