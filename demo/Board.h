// What the channels' attendants and the live view share: each channel's progress, and the
// operator messages not shown yet.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "demo/DemoOptions.h"

namespace demo {

enum class Stage : uint8_t { Waiting, Preparing, Filling, AtPreset, Closing, Done, Failed };

struct ChannelLive {
  Stage Now = Stage::Waiting;
  bool HaveStatus = false;
  uint8_t Status = 0; // the driver's last host status code
  int64_t Volume = 0; // the driver's figures: hundredths of a litre
  int64_t Money = 0;  // and cents
  int Messages = 0;   // operator messages so far
};

struct OperatorMessage {
  int Ch = 0;
  std::string Operation; // the table operation that raised
  std::string Text1251;  // the exception's message as the driver gave it
  std::string Note;      // what the attendant does about it
};

class Board {
public:
  explicit Board(std::vector<ChannelPlan> Plans) : ChannelPlans(std::move(Plans)), Live(ChannelPlans.size()) {}

  const std::vector<ChannelPlan>& Plans() const { return ChannelPlans; }

  void Set(std::size_t Index, const ChannelLive& L) {
    std::lock_guard<std::mutex> g(Mutex);
    Live[Index] = L;
  }
  std::vector<ChannelLive> Snapshot() const {
    std::lock_guard<std::mutex> g(Mutex);
    return Live;
  }
  void Post(OperatorMessage M) {
    std::lock_guard<std::mutex> g(Mutex);
    Pending.push_back(std::move(M));
  }
  std::vector<OperatorMessage> Take() {
    std::lock_guard<std::mutex> g(Mutex);
    std::vector<OperatorMessage> out;
    out.swap(Pending);
    return out;
  }

private:
  const std::vector<ChannelPlan> ChannelPlans;
  mutable std::mutex Mutex;
  std::vector<ChannelLive> Live;
  std::vector<OperatorMessage> Pending;
};

} // namespace demo
