// A recording decorator for any port dispatcher: it passes every call on unchanged and writes
// each exchange as one line, so a host's traffic can be captured and compared.
//
//   sim::FileLineSink file("trace.log");             // or any function taking a line
//   sim::RecordingDispatcher port(realPort, file.Sink(), clock);
//   TVM30* driver = GetVM30(0, window, &port);
//
// Lines take the one trace format of portkit/ExchangeTrace.h, with the time of the given clock
// at which the exchange began; a read shows the reply as the driver's reply handler saw it:
//           0.812 ch03 > 40 03 14 25 36 47
//           0.915 ch03 < wait=50 max=255: 03 0E 00 00 10 00 00 04 56 00 00 05 01
//           1.020 ch03 < wait=50 max=255: -- rc=2
//           1.130 ch03 > 10 raised: simulated line fault on channel 3
// Following the line's state, it also writes what QueryLinkState answers when that changes and
// what QueryErrorCode answers after an exchange raised ("ch03 link 0", "ch03 error 5"): what a
// replay of the trace needs besides the exchanges.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "vesk/PortDispatcher.h"
#include "portkit/ExchangeTrace.h"
#include "portkit/HandlerTable.h"
#include "sim/Clock.h"

namespace sim {

using LineSink = std::function<void(const std::string& Line)>;

class RecordingDispatcher final : public PortDispatcher {
public:
  enum class Lines { Exchanges, WithLineState };
  // Lines go to Out one at a time, never two at once.
  RecordingDispatcher(PortDispatcher& Inner, LineSink Out, const Clock& Time, Lines What = Lines::Exchanges);

  // Passed on as they are; with the line state, noted too.
  int32_t VESK_CALL QueryErrorCode(uint8_t Ch) override;
  void VESK_CALL ReportReplyState(uint8_t Ch, uint8_t State) override { Inner.ReportReplyState(Ch, State); }
  uint8_t VESK_CALL QueryLinkState(uint8_t Ch) override;
  void VESK_CALL ConfigureLine(uint8_t Ch, int32_t Kind, int32_t Params) override {
    Inner.ConfigureLine(Ch, Kind, Params);
  }
  void VESK_CALL SetLineSetupHandler(uint8_t Ch, LineSetupHandler Handler) override {
    Inner.SetLineSetupHandler(Ch, Handler);
  }

  // Traced: the exchange's line, with the reply that the driver's own handler was given.
  int32_t VESK_CALL Exchange(uint8_t Ch, uint8_t Ch2, uint8_t* Send, uint8_t SendLen, uint8_t* Reply, uint8_t Wait,
                             uint8_t ReplyMax) override;
  void VESK_CALL SetReplyHandler(uint8_t Ch, ReplyHandler Handler) override;

private:
  static bool VESK_CALL Capture(void* Self, uint8_t Ch, const uint8_t* Bytes, int32_t LastIndex, uint8_t* Length,
                                int32_t Extra);
  void Write(const std::string& Line);

  PortDispatcher& Inner;
  LineSink Out;
  const Clock& Time;
  const bool FollowState;
  portkit::LinkStates Links;
  std::mutex Mutex;               // the sink
  portkit::HandlerTable Handlers; // the driver's own reply handlers
};

// A line sink writing to a file (or to stderr for "-"), flushed line by line.
class FileLineSink {
public:
  explicit FileLineSink(const std::string& Path);
  ~FileLineSink();
  FileLineSink(const FileLineSink&) = delete;
  FileLineSink& operator=(const FileLineSink&) = delete;

  bool IsOpen() const { return File != nullptr; }
  LineSink Sink();

private:
  std::FILE* File;
  bool Owned;
};

} // namespace sim
