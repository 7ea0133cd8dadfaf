// vesk-demo: a filling day on simulated dispensers, driven through the VESK driver as a host
// drives it. The driver is loaded from its shared library through its exported factory; every
// channel is polled from a thread of its own; the summary compares the driver's figures with
// the dispensers' own and with their totalizers.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "demo/Attendant.h"
#include "demo/DemoOptions.h"
#include "demo/LiveView.h"
#include "demo/Summary.h"
#include "demo/WireTrace.h"
#include "demo/Wording.h"
#include "vesk/VM30.h"
#include "platform/Console.h"
#include "platform/Cp1251.h"
#include "platform/LibraryLoader.h"
#include "sim/Clock.h"
#include "sim/Forecourt.h"
#include "sim/Recorder.h"

namespace demo {
namespace {

constexpr double kFlows[] = {40.0, 34.0, 46.0, 38.0}; // litres per minute, cycled over the channels
constexpr int64_t kNozzleDelayMs = 1500;

sim::DispenserSettings DispenserFor(int Ch) {
  sim::DispenserSettings s;
  s.FlowLitresPerMinute = kFlows[static_cast<std::size_t>(Ch - 1) % std::size(kFlows)];
  s.NozzleDelayMs = kNozzleDelayMs;
  s.TotalizerStart = 1234567800 + static_cast<int64_t>(Ch) * 111111111; // hundredths of a litre
  return s;
}

// Real time a channel's filling may take before the host gives up on it.
int64_t DeadlineMs(const ChannelPlan& P, const Options& O) {
  const double litres = P.Kind == sim::PresetKind::Money
                            ? static_cast<double>(P.Preset) / static_cast<double>(P.PriceCents)
                            : static_cast<double>(P.Preset) / 100.0;
  return FillingDeadlineMs(litres, DispenserFor(P.Ch).FlowLitresPerMinute, kNozzleDelayMs, O.Speed, 130, O.PollMs);
}

void Print(const std::string& Text) { plat::WriteText(plat::ConsoleStream::Output, Text); }
void Complain(const std::string& Text) { plat::WriteText(plat::ConsoleStream::Error, "vesk-demo: " + Text + "\n"); }

// Lines fitted to 80 columns, or to a narrower terminal.
std::size_t TextWidth() {
  const plat::ConsoleSize size = plat::SizeOf(plat::ConsoleStream::Output);
  return static_cast<std::size_t>(size.Columns > 1 && size.Columns <= 80 ? size.Columns - 1 : 80);
}

void PrintWrapped(const std::string& Text, std::size_t Width) {
  for (const std::string& line : Wrap(Text, Width, "  ")) Print(line + "\n");
}

// Exit codes.
constexpr int kAllAgree = 0;
constexpr int kOneDisagrees = 1;
constexpr int kBadOptions = 2;
constexpr int kRecordLost = 3; // the trace or the hex dump was not written whole

int Run(const Options& O) {
  const bool live = O.Live >= 0 ? O.Live == 1 : plat::IsTerminal(plat::ConsoleStream::Output);
  const auto began = std::chrono::steady_clock::now();

  sim::ScaledClock simTime(O.Speed);
  sim::ScaledClock wallTime(1.0);
  WireTrace trace(std::chrono::system_clock::now());
  sim::Forecourt forecourt(simTime, DispenserFor);
  forecourt.SetFaults(O.Faults);

  // The host's port: the forecourt, seen through the recorder when the wire is traced.
  PortDispatcher* port = &forecourt;
  std::string error;
  if (!trace.Open(O.Trace, O.PcapHex, live && plat::IsTerminal(plat::ConsoleStream::Error), error)) {
    Complain(error);
    return kBadOptions;
  }
  std::unique_ptr<sim::RecordingDispatcher> recorder;
  if (trace.Active()) {
    recorder = std::make_unique<sim::RecordingDispatcher>(forecourt, trace.Sink(), wallTime,
                                                          sim::RecordingDispatcher::Lines::WithLineState);
    port = recorder.get();
  }

  const std::string libraryName = O.Driver.empty() ? plat::DriverLibraryFileName() : O.Driver;
  std::unique_ptr<plat::TLibrary> library;
  try {
    library = std::make_unique<plat::TLibrary>(libraryName);
  } catch (const Exception& e) {
    Complain(e.what());
    return kBadOptions;
  }
  auto getVM30 = reinterpret_cast<GetVM30Proc>(library->Find("GetVM30"));
  if (!getVM30) {
    Complain(libraryName + " exports no GetVM30");
    return kBadOptions;
  }
  TVM30* driver = getVM30(0, nullptr, port);
  uint8_t name[256] = {};
  driver->GetProtocolName(name);
  const std::string protocol = cp1251::ToUtf8(std::string(reinterpret_cast<const char*>(name + 1), name[0]));
  trace.Head(TraceHeader(std::chrono::system_clock::now(), protocol, library->FileName(), O.CommandLine()));

  const std::size_t width = TextWidth();
  const std::vector<ChannelPlan> plans = O.Plans();
  char speed[32];
  std::snprintf(speed, sizeof speed, "%g", O.Speed);
  PrintWrapped("VESK demo: " + Counted(O.Channels, "channel") + ", simulated time x" + speed + ", driver " + protocol +
                   " from " + library->FileName(),
               width);
  if (O.Faults.Any())
    PrintWrapped("faults: " + sim::DescribeFaults(O.Faults) + "; seed " + std::to_string(O.Seed), width);

  AttendantSettings settings;
  settings.PollMs = O.PollMs;
  settings.CounterReads = O.Faults.Any() ? 2 : 1;
  Board board(plans);
  LiveView view(board, live);
  view.Start();
  std::vector<ChannelResult> results(plans.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    threads.emplace_back([&, i] {
      AttendantSettings s = settings;
      s.DeadlineMs = DeadlineMs(plans[i], O);
      results[i] = Attendant(*driver, forecourt.At(plans[i].Ch), plans[i], i, board, s).Run();
      // The line as the channel's day left it: the driver's closing commands come later.
      results[i].Line = forecourt.Stats(plans[i].Ch);
    });
  }
  for (std::thread& t : threads) t.join();
  view.Stop();
  delete driver; // its closing commands still cross the recorded port
  library.reset();

  Print("\n");
  for (const std::string& line : SummaryLines(results, O.Faults.Any(), width)) Print(line + "\n");
  const bool allAgree = std::all_of(results.begin(), results.end(), [](const ChannelResult& R) { return R.Agrees(); });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  char time[32];
  std::snprintf(time, sizeof time, " %.1f s", seconds);
  Print("\n");
  std::vector<std::string> verdict =
      Wrap(Verdict(results) + (allAgree ? ": driver, dispensers and totalizers, to the hundredth." : "."), width, "  ");
  // The time stays whole on the last line.
  if (Width(verdict.back()) + Width(time) <= width)
    verdict.back() += time;
  else
    verdict.push_back(" " + std::string(time));
  for (const std::string& line : verdict) Print(line + "\n");
  // Only the records written whole are named; the others are reported as lost.
  const std::vector<std::string> lost = trace.Close();
  if (trace.TextWritten() || trace.HexWritten()) {
    std::string where;
    if (trace.TextWritten()) where += " in " + (O.Trace == "-" ? std::string("standard error") : O.Trace);
    if (trace.HexWritten()) where += std::string(where.empty() ? "" : ",") + " as a hex dump in " + O.PcapHex;
    PrintWrapped("wire: " + Counted(static_cast<long long>(trace.Exchanges()), "exchange") + where +
                     (trace.HexWritten() ? " (text2pcap -D -t ISO -l 147 " + O.PcapHex + " wire.pcapng)" : ""),
                 width);
  }
  for (const std::string& line : lost) Complain(line);
  if (!lost.empty()) return kRecordLost;
  return allAgree ? kAllAgree : kOneDisagrees;
}

} // namespace
} // namespace demo

int main(int argc, char** argv) {
  plat::UseUtf8Console();
  demo::Options options;
  const demo::Parsed parsed = demo::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options);
  cli::Report(parsed, "vesk-demo");
  switch (parsed.What) {
  case demo::Parsed::Help:
    return 0;
  case demo::Parsed::Bad:
    return demo::kBadOptions;
  case demo::Parsed::Run:
    break;
  }
  return demo::Run(options);
}
