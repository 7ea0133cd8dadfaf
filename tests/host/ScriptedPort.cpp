#include "ScriptedPort.h"

#include <algorithm>
#include <cstdio>

namespace host {

namespace {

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

std::string Hex(const std::vector<uint8_t>& Bytes) {
  std::string text;
  for (uint8_t b : Bytes) {
    char part[4];
    std::snprintf(part, sizeof part, "%02X", b);
    if (!text.empty()) text += ' ';
    text += part;
  }
  return text;
}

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
  PortCall c = Record(PortCall::Kind::Exchange, Ch);
  c.Ch2 = Ch2;
  if (Send && SendLen) c.Sent.assign(Send, Send + SendLen);
  c.Wait = Wait;
  c.ReplyMax = ReplyMax;
  c.OneBuffer = Send == Reply;
  Calls.push_back(c);

  bool read = ReplyMax > 0;
  ExchangeAnswer a = Next(read ? Reads : Commands);
  if (a.Raise) throw LineFault("the line is down");
  if (read && !a.Reply.empty() && Reply) {
    std::size_t n = std::min<std::size_t>(a.Reply.size(), ReplyMax);
    std::copy_n(a.Reply.begin(), n, Reply);
    auto h = ReplyHandlers.find(Ch);
    if (h != ReplyHandlers.end() && h->second.Code) {
      uint8_t length = static_cast<uint8_t>(n);
      h->second.Code(h->second.Data, Ch, Reply, static_cast<int32_t>(n) - 1, &length, 0);
    }
  }
  return a.Result;
}

void VESK_CALL ScriptedPort::SetReplyHandler(uint8_t Ch, ReplyHandler Handler) {
  PortCall c = Record(PortCall::Kind::SetReplyHandler, Ch);
  c.HasCode = Handler.Code != nullptr;
  c.Data = Handler.Data;
  Calls.push_back(c);
  ReplyHandlers[Ch] = Handler;
}

void VESK_CALL ScriptedPort::SetLineSetupHandler(uint8_t Ch, LineSetupHandler Handler) {
  PortCall c = Record(PortCall::Kind::SetLineSetupHandler, Ch);
  c.HasCode = Handler.Code != nullptr;
  c.Data = Handler.Data;
  Calls.push_back(c);
  LineSetups[Ch] = Handler;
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
    std::string item = std::to_string(c.Ch) + ":";
    if (!c.Sent.empty() && c.Wait == 0 && c.ReplyMax == 0)
      item += Hex(c.Sent);
    else if (c.Sent.empty() && c.Wait == 50 && c.ReplyMax == 255)
      item += "read";
    else
      item += "[" + Hex(c.Sent) + "] wait " + std::to_string(c.Wait) + " max " + std::to_string(c.ReplyMax);
    if (c.Ch2 != c.Ch) item += " (second channel " + std::to_string(c.Ch2) + ")";
    if (!c.OneBuffer) item += " (two buffers)";
    if (!text.empty()) text += " | ";
    text += item;
  }
  return text;
}

LineSetupHandler ScriptedPort::LineSetup(uint8_t Ch) const {
  auto h = LineSetups.find(Ch);
  return h == LineSetups.end() ? LineSetupHandler{} : h->second;
}

} // namespace host
