// A driver's own trace: every line it writes, on the files its settings name.
//
// The driver talks to the host's dispatcher through Port(), which passes every call on as it
// came and writes each exchange's line (a read with the reply that the driver's handler took,
// as it stands in the driver's buffer), the link state when it changes and the error code after
// an exchange raised; the handlers it installs still name the driver, and the driver's own
// work, its reply handler included, has nothing to do for the trace. Calls, outcomes, polls and pauses come from
// the driver. One trace serves one driver; drivers tracing to one path share its file.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "portkit/ExchangeTrace.h"
#include "trace/TraceFile.h"
#include "trace/TraceSettings.h"
#include "vesk/PortDispatcher.h"

namespace trace {

class DriverTrace {
public:
  // Microseconds since an origin of the clock's own; the steady clock unless a test gives one.
  // Whole numbers: the trace does no floating-point arithmetic of its own, which a host with
  // unmasked exceptions could trap on.
  using Clock = std::function<int64_t()>;
  // What the driver's reply handler took on a channel: a number whose high 24 bits count the
  // replies and whose low 8 are the last one's length.
  using ReplyWatch = std::function<uint32_t(uint8_t Ch)>;
  DriverTrace(const Settings& S, PortDispatcher& HostPort, ReplyWatch Replies, Clock Time = {});
  ~DriverTrace();
  DriverTrace(const DriverTrace&) = delete;
  DriverTrace& operator=(const DriverTrace&) = delete;

  // What the driver calls instead of the host's dispatcher.
  PortDispatcher& Port();
  // The dispatcher's last link answer on a channel, which the next link lines follow (1 at
  // first), and the same given back to a driver started in the middle of a trace.
  uint8_t LineAnswer(uint8_t Ch) const;
  void RestoreLineAnswer(uint8_t Ch, uint8_t State);

  // The header that opens the driver's part of the trace.
  void Head(const std::string& Driver, const std::string& Library, const std::vector<int32_t>& Modes);
  // One line of the driver's (trace/TraceLines.h), stamped with the time. Like everything here
  // that the driver's work passes through, it never raises: a line that cannot be made is lost.
  void Line(const std::string& Body) noexcept;
  // A fixed pause of the driver's, taken and measured.
  void Pause(uint8_t Ch, uint32_t Ms);

  // The depth of the calls on this thread: the host's own calls are 0.
  static int Enter();
  static void Leave();
  // The lines of a call of the host's after its call line, kept on the calling thread and
  // written at once when it ends: one write instead of one a line.
  void Hold();
  void Flush() noexcept;

private:
  class TracingPort;
  // What the driver gives each file of its trace and of its hex dump.
  struct TextWriter final : FileWriter {
    explicit TextWriter(DriverTrace& T) : Trace(T) {}
    std::string Closing() override { return {}; }
    std::string Opening() override;
    DriverTrace& Trace;
  };
  struct HexWriter final : FileWriter {
    explicit HexWriter(DriverTrace& T) : Trace(T) {}
    std::string Closing() override { return {}; }
    std::string Opening() override;
    DriverTrace& Trace;
  };
  int64_t NowMs() const;
  void Exchanged(const portkit::ExchangeLine& Line) noexcept;
  void Record(const portkit::ExchangeLine& Line);
  void Write(const std::string& Body);

  ReplyWatch Replies;
  Clock Time;
  int64_t Origin;
  std::chrono::system_clock::time_point StartedAt;
  std::shared_ptr<TraceFile> Text;
  std::shared_ptr<TraceFile> Hex;
  TextWriter TextOpening{*this};
  HexWriter HexOpening{*this};
  std::string Header; // the driver's header line, without a line end; empty until Head
  bool Joined = false;
  std::function<void(const std::string&)> Sink;
  std::unique_ptr<TracingPort> Decorator;
};

} // namespace trace
