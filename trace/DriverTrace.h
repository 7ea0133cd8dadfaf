// A driver's own trace: every line it writes, on the files its settings name.
//
// The driver talks to the host's dispatcher through Port(), which passes every call on as it
// came and writes each exchange's line (a read with the reply that the driver's handler took,
// as it stands in the driver's buffer, and how long the exchange took), the link state when it
// changes and the error code after an exchange raised; the handlers it installs still name the
// driver, and the driver's own work, its reply handler included, has nothing to do for the
// trace. Calls, outcomes, polls and pauses come from the driver.
//
// A host call's lines are one block, held on the calling thread and written in one write when
// the call ends; a call on a channel 1..32 whose block repeats one of the channel's recent ones
// is counted instead (trace/Repeats.h). In the same write, under the file's lock, the trace
// takes the channel's state as the call left it: the state that a file begun later shows for
// the channel (its continued header and state lines), whichever thread's write begins it. Lines
// outside host calls (the closing commands after the release) are written at once. One trace
// serves one driver; drivers tracing to one path share its file.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver/ChannelState.h"
#include "portkit/ExchangeTrace.h"
#include "trace/Repeats.h"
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
  // What the trace reads of its driver.
  struct Driver {
    // What the driver's reply handler took on a channel: a number whose high 24 bits count the
    // replies and whose low 8 are the last one's length.
    std::function<uint32_t(uint8_t Ch)> Replies;
    // A channel's state as the driver's next call on it finds it.
    std::function<ChannelState(uint8_t Ch)> State;
    // The 32 stored modes as they are now, channel 1 first.
    std::function<std::vector<int32_t>()> Modes;
  };
  DriverTrace(const Settings& S, PortDispatcher& HostPort, Driver Of, Clock Time = {});
  ~DriverTrace();
  DriverTrace(const DriverTrace&) = delete;
  DriverTrace& operator=(const DriverTrace&) = delete;

  // What the driver calls instead of the host's dispatcher.
  PortDispatcher& Port();
  // The dispatcher's last link answer on a channel, which the next link lines follow (1 at
  // first), and the same given back to a driver started in the middle of a trace.
  uint8_t LineAnswer(uint8_t Ch) const;
  void RestoreLineAnswer(uint8_t Ch, uint8_t State);

  // The header that opens the driver's part of the trace: its name and version, its library.
  void Head(const std::string& Name, const std::string& Library);
  // One line of the driver's (trace/TraceLines.h), stamped with the time. Like everything here
  // that the driver's work passes through, it never raises: a line that cannot be made is lost.
  void Line(const std::string& Body) noexcept;
  // A fixed pause of the driver's, taken and measured.
  void Pause(uint8_t Ch, uint32_t Ms);
  // The host releases the driver: the counts not written yet, then the release line.
  void Released() noexcept;

  // The depth of the calls on this thread: the host's own calls are 0.
  static int Enter();
  static void Leave();
  // A host call on Ch (-1: an operation without a channel) begins on this thread: its lines are
  // held until it ends (End), then written as one block, or counted.
  void Begin(int64_t Ch) noexcept;
  void End() noexcept;

private:
  class TracingPort;
  // What the driver gives each file of its trace and of its hex dump.
  struct TextWriter final : FileWriter {
    explicit TextWriter(DriverTrace& T) : Trace(T) {}
    std::string Closing() override;
    std::string Opening() override;
    DriverTrace& Trace;
  };
  struct HexWriter final : FileWriter {
    explicit HexWriter(DriverTrace& T) : Trace(T) {}
    std::string Closing() override { return {}; }
    std::string Opening() override;
    DriverTrace& Trace;
  };
  int64_t NowUs() const;
  int64_t NowMs() const { return NowUs() / 1000; }
  // The wall clock of the trace's time 0 as it stands now: the wall clock now less the trace's
  // time now, which follows the system's clock as it is set.
  std::chrono::system_clock::time_point ZeroNow() const;
  // The driver's header (without a line end) on that time 0; continued: a file begun in the
  // middle of its life.
  std::string HeaderAt(std::chrono::system_clock::time_point Zero, bool Continued) const;
  void Exchanged(const portkit::ExchangeLine& Line) noexcept;
  void Record(const portkit::ExchangeLine& Line);
  void Write(const std::string& Body);
  // Under the trace file's lock: what a host call's block writes, and its channel's state kept.
  std::string Commit(int64_t Ch, const Block& B);
  // Under the trace file's lock: the counts of every channel, written.
  std::string Counts();

  Driver Of;
  Clock Time;
  int64_t Origin;
  std::chrono::system_clock::time_point StartedAt;
  std::shared_ptr<TraceFile> Text;
  std::shared_ptr<TraceFile> Hex;
  TextWriter TextOpening{*this};
  HexWriter HexOpening{*this};
  std::string Name, Library; // empty until Head
  bool Joined = false;
  std::function<void(const std::string&)> Sink;
  std::unique_ptr<TracingPort> Decorator;

  // Under the trace file's lock: whether the driver's first header is written, and each channel's
  // repeats and state as its last block left it (index 1..32).
  bool TextHeaded = false;
  std::array<Repeats, 33> Folds;
  std::array<ChannelState, 33> Committed{};
  // Under the hex dump's lock: its first header written, the wall clock of the trace's time 0 in
  // its latest header, and the time of the last packet written (none is earlier).
  bool HexHeaded = false;
  std::chrono::system_clock::time_point HexZero;
  std::chrono::system_clock::time_point HexLast;
};

} // namespace trace
