// The demo's terminal view. Live: one line per channel (state, volume, money, preset and a
// progress bar), redrawn in place ten times a second, with the operator messages scrolling
// above it. Plain (standard output is no terminal): a line whenever a channel changes state or
// passes a quarter of its preset, and a line per operator message.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tools/Board.h"

namespace demo {

class LiveView {
public:
  LiveView(Board& B, bool Live, std::FILE* Out);
  ~LiveView();
  LiveView(const LiveView&) = delete;
  LiveView& operator=(const LiveView&) = delete;

  void Start();
  // Stops the refreshing and draws the last state.
  void Stop();

  // The line of one channel, as the live view shows it.
  static std::string Line(const ChannelPlan& Plan, const ChannelLive& Live);

private:
  void Refresh();
  void PrintMessages();

  Board& Shared;
  const bool IsLive;
  std::FILE* Out;
  std::atomic<bool> Running{false};
  bool Stopped = false;
  std::thread Worker;
  int Drawn = 0;                  // lines of the live block on the screen
  std::vector<std::string> Shown; // plain: the last state reported per channel
};

} // namespace demo
