// The demo's terminal view. Live: a frame of the channels (see demo/ViewLayout.h) redrawn in
// place (board/Screen.h) ten times a second, laid out afresh for the terminal's size on every
// redraw, with the operator messages scrolling above it. Plain (standard output is no terminal): a line whenever
// a channel changes state or passes a quarter of its preset, and a line per operator message.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "board/Screen.h"
#include "demo/Board.h"

namespace demo {

class LiveView {
public:
  LiveView(Board& B, bool Live);
  ~LiveView();
  LiveView(const LiveView&) = delete;
  LiveView& operator=(const LiveView&) = delete;

  void Start();
  // Stops the refreshing and draws the last state.
  void Stop();

private:
  void Refresh();
  void Draw(const std::vector<ChannelLive>& Live);
  std::vector<std::string> MessageLines(std::size_t Width);

  Board& Shared;
  const bool IsLive;
  std::atomic<bool> Running{false};
  bool Stopped = false;
  std::thread Worker;
  const std::chrono::steady_clock::time_point Began = std::chrono::steady_clock::now();
  board::Screen Screen;
  int Frames = 0;
  std::vector<std::string> Shown; // plain: the last state reported per channel
};

} // namespace demo
