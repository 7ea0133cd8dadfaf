// Port dispatchers for the benchmarks: one that answers every exchange at once with a canned
// reply, and one whose exchanges take a fixed time and count overlaps on a channel.
//
// Both install nothing in the driver and do the least a real dispatcher must do (keep the reply
// handler per channel, deliver the reply to it on a read, through the dispatcher kit), so the
// driver's figures measure the driver and not the model of the line.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "vesk/PortDispatcher.h"
#include "portkit/HandlerSlots.h"
#include "sim/Replies.h"

namespace bench {

constexpr int kChannels = 33; // index 1..32

// Answers at once: a read gets the current reply of its channel, a command gets result 0. Set
// the replies and link states before the driver's threads start.
class ImmediateDispatcher : public portkit::HandlerSlots {
public:
  void SetReply(uint8_t Ch, std::vector<uint8_t> Bytes) { Replies[Ch] = std::move(Bytes); }
  void SetLinkState(uint8_t Ch, uint8_t State) { Link[Ch] = State; }
  // The reply handler installed for Ch.
  ReplyHandler Installed(uint8_t Ch) const { return Handlers.Reply(Ch); }

  int32_t VESK_CALL QueryErrorCode(uint8_t) override { return 1; }
  void VESK_CALL ReportReplyState(uint8_t, uint8_t) override {}
  uint8_t VESK_CALL QueryLinkState(uint8_t Ch) override { return Link[Ch]; }
  void VESK_CALL ConfigureLine(uint8_t, int32_t, int32_t) override {}
  // A read that has no reply to give returns 1, the error code.
  int32_t VESK_CALL Exchange(uint8_t Ch, uint8_t, uint8_t*, uint8_t, uint8_t* Reply, uint8_t,
                             uint8_t ReplyMax) override {
    if (ReplyMax == 0) return 0;
    const std::vector<uint8_t>& r = Replies[Ch];
    return Deliver(Ch, r.data(), r.size(), Reply, ReplyMax).Outcome == portkit::Delivery::NoReply ? 1 : 0;
  }

private:
  std::array<std::vector<uint8_t>, kChannels> Replies{};
  std::array<uint8_t, kChannels> Link = [] {
    std::array<uint8_t, kChannels> a{};
    a.fill(1);
    return a;
  }();
};

// Every exchange takes Latency of wall time (a line that answers in a fixed time), then answers
// as ImmediateDispatcher does. Counts exchanges that began on a channel while another exchange
// was still in progress there.
class LatencyDispatcher : public ImmediateDispatcher {
public:
  using WaitProc = void (*)(std::chrono::steady_clock::time_point Deadline);
  LatencyDispatcher(std::chrono::microseconds ExchangeTime, WaitProc WaitUntil)
      : Latency(ExchangeTime), Wait(WaitUntil) {}

  long Overlaps() const { return OverlapCount.load(); }
  long Exchanges() const { return ExchangeCount.load(); }

  int32_t VESK_CALL Exchange(uint8_t Ch, uint8_t Ch2, uint8_t* Send, uint8_t SendLen, uint8_t* Reply, uint8_t Pause,
                             uint8_t ReplyMax) override {
    const auto deadline = std::chrono::steady_clock::now() + Latency;
    ExchangeCount.fetch_add(1);
    if (InFlight[Ch].fetch_add(1) != 0) OverlapCount.fetch_add(1);
    Wait(deadline);
    const int32_t result = ImmediateDispatcher::Exchange(Ch, Ch2, Send, SendLen, Reply, Pause, ReplyMax);
    InFlight[Ch].fetch_sub(1);
    return result;
  }

private:
  std::chrono::microseconds Latency;
  WaitProc Wait;
  std::array<std::atomic<int>, kChannels> InFlight{};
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
  namespace wire = sim::wire;
  constexpr uint8_t kAddress = 0x01;
  return {
      // Idle: state 0, nothing to decode.
      {"idle10", wire::StatusReply10(0x00, 0, 0, 0x00, kAddress), 1},
      // A state byte that passes through unchanged.
      {"authorised10", wire::StatusReply10(0x41, 0, 0, 0x02, kAddress), 1},
      // Filling without a preset: spare and volume groups decoded.
      {"filling10", wire::StatusReply10(0x0C, 23940, 525, 0x02, kAddress), 1},
      // Filling to a volume preset: the limit group as well.
      {"filling13", wire::StatusReply13(0x0E, 2000, 23940, 525, 0x02, kAddress), 1},
      // Filling to a money preset: the limit converted at the price.
      {"money13", wire::StatusReply13(0x0F, 91200, 23940, 525, 0x02, kAddress), 1},
      // Stopped before the preset: the hold rule, 0xD1.
      {"hold10", wire::StatusReply10(0x08, 23940, 525, 0x02, kAddress), 1},
      // The auxiliary reading of 11- and 12-byte replies.
      {"aux11", wire::AuxReply11(0x00, 745, 0x02, kAddress), 1},
      {"aux12", wire::AuxReply12(0x00, 745, 0x02, kAddress), 1},
      // Link down: the reply is not interpreted.
      {"linkdown", wire::StatusReply10(0x0C, 23940, 525, 0x02, kAddress), 0},
  };
}

} // namespace bench
