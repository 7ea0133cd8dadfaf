// Port dispatchers for the benchmarks: one that answers every exchange at once with a canned
// reply, and one whose exchanges take a fixed time and count overlaps on a channel.
//
// Both install nothing in the driver and do the least a real dispatcher must do (keep the reply
// handler per channel, copy the reply, call the handler on a read), so the driver's figures
// measure the driver and not the model of the line.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "driver/PortDispatcher.h"

namespace bench {

constexpr int kChannels = 33; // index 1..32

// Answers at once: a read gets the current reply of its channel, a command gets result 0.
class ImmediateDispatcher : public PortDispatcher {
public:
  void SetReply(uint8_t Ch, std::vector<uint8_t> Bytes) { Replies[Ch] = std::move(Bytes); }
  void SetLinkState(uint8_t Ch, uint8_t State) { Link[Ch] = State; }

  int32_t VESK_CALL QueryErrorCode(uint8_t) override { return 1; }
  void VESK_CALL ReportReplyState(uint8_t, uint8_t) override {}
  uint8_t VESK_CALL QueryLinkState(uint8_t Ch) override { return Link[Ch]; }
  void VESK_CALL ConfigureLine(uint8_t, int32_t, int32_t) override {}
  int32_t VESK_CALL Exchange(uint8_t Ch, uint8_t, uint8_t*, uint8_t, uint8_t* Reply, uint8_t,
                             uint8_t ReplyMax) override {
    if (ReplyMax == 0) return 0;
    const std::vector<uint8_t>& r = Replies[Ch];
    uint8_t n = static_cast<uint8_t>(r.size() < ReplyMax ? r.size() : ReplyMax);
    if (n != 0) std::memcpy(Reply, r.data(), n);
    const ReplyHandler& h = Handlers[Ch];
    if (h.Code != nullptr) h.Code(h.Data, Ch, Reply, static_cast<int32_t>(n) - 1, &n, 0);
    return 0;
  }
  void VESK_CALL SetReplyHandler(uint8_t Ch, ReplyHandler Handler) override { Handlers[Ch] = Handler; }
  void VESK_CALL SetLineSetupHandler(uint8_t, LineSetupHandler) override {}

private:
  std::array<std::vector<uint8_t>, kChannels> Replies{};
  std::array<uint8_t, kChannels> Link = [] {
    std::array<uint8_t, kChannels> a{};
    a.fill(1);
    return a;
  }();
  std::array<ReplyHandler, kChannels> Handlers{};
};

// Every exchange takes Latency of wall time (a line that answers in a fixed time), then answers
// as ImmediateDispatcher does. Counts exchanges that began on a channel while another exchange
// was still in progress there.
class LatencyDispatcher : public PortDispatcher {
public:
  using WaitProc = void (*)(std::chrono::steady_clock::time_point Deadline);
  LatencyDispatcher(std::chrono::microseconds ExchangeTime, WaitProc WaitUntil)
      : Latency(ExchangeTime), Wait(WaitUntil) {}

  void SetReply(uint8_t Ch, std::vector<uint8_t> Bytes) { Replies[Ch] = std::move(Bytes); }
  long Overlaps() const { return OverlapCount.load(); }
  long Exchanges() const { return ExchangeCount.load(); }

  int32_t VESK_CALL QueryErrorCode(uint8_t) override { return 1; }
  void VESK_CALL ReportReplyState(uint8_t, uint8_t) override {}
  uint8_t VESK_CALL QueryLinkState(uint8_t) override { return 1; }
  void VESK_CALL ConfigureLine(uint8_t, int32_t, int32_t) override {}
  int32_t VESK_CALL Exchange(uint8_t Ch, uint8_t, uint8_t*, uint8_t, uint8_t* Reply, uint8_t,
                             uint8_t ReplyMax) override {
    const auto deadline = std::chrono::steady_clock::now() + Latency;
    ExchangeCount.fetch_add(1);
    if (InFlight[Ch].fetch_add(1) != 0) OverlapCount.fetch_add(1);
    Wait(deadline);
    if (ReplyMax > 0) {
      const std::vector<uint8_t>& r = Replies[Ch];
      uint8_t n = static_cast<uint8_t>(r.size() < ReplyMax ? r.size() : ReplyMax);
      if (n != 0) std::memcpy(Reply, r.data(), n);
      // A second thread polling the same channel may rewrite its handler entry meanwhile.
      const ReplyHandler h{HandlerCode[Ch].load(), HandlerData[Ch].load()};
      if (h.Code != nullptr) h.Code(h.Data, Ch, Reply, static_cast<int32_t>(n) - 1, &n, 0);
    }
    InFlight[Ch].fetch_sub(1);
    return 0;
  }
  void VESK_CALL SetReplyHandler(uint8_t Ch, ReplyHandler Handler) override {
    HandlerCode[Ch].store(Handler.Code);
    HandlerData[Ch].store(Handler.Data);
  }
  void VESK_CALL SetLineSetupHandler(uint8_t, LineSetupHandler) override {}

private:
  std::chrono::microseconds Latency;
  WaitProc Wait;
  std::array<std::vector<uint8_t>, kChannels> Replies{};
  std::array<std::atomic<int>, kChannels> InFlight{};
  std::array<std::atomic<AcceptReplyProc>, kChannels> HandlerCode{};
  std::array<std::atomic<void*>, kChannels> HandlerData{};
  std::atomic<long> OverlapCount{0};
  std::atomic<long> ExchangeCount{0};
};

// Status replies of each kind the poll decodes differently.
struct ReplyKind {
  const char* Name;
  std::vector<uint8_t> Bytes;
  uint8_t LinkState;
};

inline std::vector<ReplyKind> StatusReplyKinds() {
  return {
      // Idle: state 0, nothing to decode.
      {"idle10", {0x01, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0x00}, 1},
      // A state byte that passes through unchanged.
      {"authorised10", {0x01, 0x41, 0x00, 0, 0, 0, 0, 0, 0, 0x02}, 1},
      // Filling without a preset: spare and volume groups decoded.
      {"filling10", {0x01, 0x0C, 0x00, 0x02, 0x39, 0x40, 0x00, 0x05, 0x25, 0x02}, 1},
      // Filling to a volume preset: the limit group as well.
      {"filling13", {0x01, 0x0E, 0x00, 0x00, 0x20, 0x00, 0x02, 0x39, 0x40, 0x00, 0x05, 0x25, 0x02}, 1},
      // Filling to a money preset: the limit converted at the price.
      {"money13", {0x01, 0x0F, 0x00, 0x09, 0x12, 0x00, 0x02, 0x39, 0x40, 0x00, 0x05, 0x25, 0x02}, 1},
      // Stopped before the preset: the hold rule, 0xD1.
      {"hold10", {0x01, 0x08, 0x00, 0x02, 0x39, 0x40, 0x00, 0x05, 0x25, 0x02}, 1},
      // The auxiliary reading of 11- and 12-byte replies.
      {"aux11", {0x01, 0x00, 0x00, 0, 0, 0, 0x10, 0, 0x02, 0x07, 0x45}, 1},
      {"aux12", {0x01, 0x00, 0x00, 0, 0, 0, 0, 0x10, 0x02, 0x07, 0x45, 0x00}, 1},
      // Link down: the reply is not interpreted.
      {"linkdown", {0x01, 0x0C, 0x00, 0x02, 0x39, 0x40, 0x00, 0x05, 0x25, 0x02}, 0},
  };
}

} // namespace bench
