// vesk-demo: a filling day on simulated dispensers, driven through the VESK driver as a host
// drives it. The driver is loaded from its shared library through its exported factory; every
// channel is polled from a thread of its own; the summary compares the driver's figures with
// the dispensers' own and with their totalizers.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vesk/VM30.h"
#include "platform/Console.h"
#include "platform/Cp1251.h"
#include "platform/LibraryLoader.h"
#include "sim/Clock.h"
#include "sim/Forecourt.h"
#include "sim/Recorder.h"
#include "tools/Attendant.h"
#include "tools/DemoOptions.h"
#include "tools/LiveView.h"

namespace demo {
namespace {

constexpr double kFlows[] = {40.0, 34.0, 46.0, 38.0}; // litres per minute, cycled over the channels
// Simulated milliseconds, not real ones: DeadlineMs adds them to the filling time before dividing
// by Speed.
constexpr int64_t kNozzleDelayMs = 1500;

sim::DispenserSettings DispenserFor(int Ch) {
  sim::DispenserSettings s;
  // Channels count from 1, so channel 5 wraps round to the first flow, 40.0.
  s.FlowLitresPerMinute = kFlows[static_cast<std::size_t>(Ch - 1) % std::size(kFlows)];
  s.NozzleDelayMs = kNozzleDelayMs;
  // The cast keeps the product in 64 bits: from channel 20 on it would overflow a 32-bit int.
  // Channel 1 starts at 1345678911, shown as 13456789.11 litres.
  s.TotalizerStart = 1234567800 + static_cast<int64_t>(Ch) * 111111111; // hundredths of a litre
  return s;
}

// Real time a channel's filling may take before the host gives up on it: three times what it
// should take, and ten seconds more.
int64_t DeadlineMs(const ChannelPlan& P, const Options& O) {
  // Cents over cents per litre gives litres, as does hundredths over 100. With the default
  // options, channel 1 has 20 l at 40 l/min: 30000 ms plus 1500 of nozzle delay is 31500 simulated
  // ms, or 3150 real ms at speed 10. The polls add 130 * 25 = 3250, so the deadline is 3 * 6400 +
  // 10000 = 29200 ms.
  const double litres = P.Kind == sim::PresetKind::Money
                            ? static_cast<double>(P.Preset) / static_cast<double>(P.PriceCents)
                            : static_cast<double>(P.Preset) / 100.0;
  const double simMs = litres / DispenserFor(P.Ch).FlowLitresPerMinute * 60000.0 + kNozzleDelayMs;
  // Polls are spaced in real time, so this share is not divided by Speed.
  const double holdMs = 130.0 * O.PollMs;
  return static_cast<int64_t>(3.0 * (simMs / O.Speed + holdMs)) + 10000;
}

// Agreement is asked first, and the way the filling ended only words a result that does not agree.
// A host reset whose figures differ therefore reads DISAGREES.
const char* EndingText(const ChannelResult& R) {
  if (R.Agrees()) return R.EndedBy == Ending::HostReset ? "agrees (host reset)" : "agrees";
  switch (R.EndedBy) {
  case Ending::Failed:
    return "FAILED";
  case Ending::EndedEarly:
    return "ENDED EARLY";
  default:
    return "DISAGREES";
  }
}

// A negative counter stands for no reading. PrintSummary applies the same test to both counters
// before it subtracts them.
std::string Counter(int64_t Hundredths) { return Hundredths < 0 ? "?" : Figure(Hundredths); }

void PrintSummary(std::FILE* Out, const std::vector<ChannelResult>& Results, sim::Forecourt& Forecourt, bool FaultsOn) {
  std::fprintf(Out, "\nSummary (driver / dispenser / volume x price, totalizers in litres)\n");
  std::fprintf(Out, " ch  %-10s  price  %-17s  %-28s  %-27s  %8s  %s\n", "preset", "volume l", "money", "totalizer",
               "delta l", "result");
  for (const ChannelResult& r : Results) {
    const std::string volume = Figure(r.Volume) + " / " + Figure(r.Pump.Volume);
    const std::string money = Figure(r.Money) + " / " + Figure(r.Pump.Money) + " / " + Figure(r.HostMoney());
    const std::string counter = Counter(r.Before) + " -> " + Counter(r.After);
    const std::string delta = r.Before >= 0 && r.After >= 0 ? Figure(r.After - r.Before) : "?";
    std::fprintf(Out, " %2d  %-10s  %5s  %-17s  %-28s  %-27s  %8s  %s", r.Plan.Ch,
                 PresetText(r.Plan.Kind, r.Plan.Preset).c_str(), Figure(r.Plan.PriceCents).c_str(), volume.c_str(),
                 money.c_str(), counter.c_str(), delta.c_str(), EndingText(r));
    if (!r.Problem.empty()) std::fprintf(Out, ": %s", r.Problem.c_str());
    if (FaultsOn) {
      const sim::LineStats s = Forecourt.Stats(r.Plan.Ch);
      uint32_t shown = 0;
      for (uint32_t n : s.Shown) shown += n;
      std::fprintf(Out, "  [%u faults, %d messages]", shown, r.Messages);
    }
    std::fputc('\n', Out);
  }
}

// Returns the process exit code: 2 when the trace or the driver cannot be opened, otherwise 0 or 1
// by the channels' agreement. The order at the end matters: the threads are joined, the view
// stopped, the driver deleted, the library unloaded, and only then are the results printed.
int Run(const Options& O) {
  const bool live = O.Live >= 0 ? O.Live == 1 : isatty(fileno(stdout)) != 0;
  const auto began = std::chrono::steady_clock::now();

  sim::ScaledClock simTime(O.Speed);
  sim::ScaledClock wallTime(1.0);
  sim::Forecourt forecourt(simTime, DispenserFor);
  forecourt.SetFaults(O.Faults);

  // The host's port: the forecourt, seen through the recorder when the wire is traced.
  PortDispatcher* port = &forecourt;
  // Both live at function scope because the driver uses the port until it is deleted. The recorder
  // is declared after the file it writes through, so it is destroyed first.
  std::unique_ptr<sim::FileLineSink> traceFile;
  std::unique_ptr<sim::RecordingDispatcher> recorder;
  if (!O.Trace.empty()) {
    traceFile = std::make_unique<sim::FileLineSink>(O.Trace);
    if (!traceFile->IsOpen()) {
      std::fprintf(stderr, "vesk-demo: cannot write the trace to %s\n", O.Trace.c_str());
      return 2;
    }
    recorder = std::make_unique<sim::RecordingDispatcher>(forecourt, traceFile->Sink(), wallTime);
    port = recorder.get();
  }

  const std::string libraryName = O.Driver.empty() ? plat::DriverLibraryFileName() : O.Driver;
  std::unique_ptr<plat::TLibrary> library;
  try {
    library = std::make_unique<plat::TLibrary>(libraryName);
  } catch (const Exception& e) {
    std::fprintf(stderr, "vesk-demo: %s\n", e.what());
    return 2;
  }
  auto getVM30 = reinterpret_cast<GetVM30Proc>(library->Find("GetVM30"));
  if (!getVM30) {
    std::fprintf(stderr, "vesk-demo: %s exports no GetVM30\n", libraryName.c_str());
    return 2;
  }
  TVM30* driver = getVM30(0, nullptr, port);
  // The name comes back with its length in the first byte and the text after it, so 256 bytes hold
  // the longest one, 255 characters. The text is CP1251 and is converted for the UTF-8 console.
  uint8_t name[256] = {};
  driver->GetProtocolName(name);

  const std::vector<ChannelPlan> plans = O.Plans();
  std::printf("VESK demo: driver %s (%s), %d channel%s, simulated time x%g, faults %s\n", library->FileName().c_str(),
              cp1251::ToUtf8(std::string(reinterpret_cast<const char*>(name + 1), name[0])).c_str(), O.Channels,
              O.Channels == 1 ? "" : "s", O.Speed, sim::DescribeFaults(O.Faults).c_str());
  if (O.Faults.Any()) std::printf("fault seed %llu\n", static_cast<unsigned long long>(O.Seed));
  std::fflush(stdout);

  AttendantSettings settings;
  settings.PollMs = O.PollMs;
  settings.CounterReads = O.Faults.Any() ? 2 : 1;
  Board board(plans);
  LiveView view(board, live, stdout);
  view.Start();
  // Sized before the threads start: each thread writes only its own element, so the vector needs
  // no lock and must not grow meanwhile.
  std::vector<ChannelResult> results(plans.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    // The index is captured by value because the loop goes on changing it. The rest is captured by
    // reference, which holds because the threads are joined before those locals go.
    threads.emplace_back([&, i] {
      AttendantSettings s = settings;
      // Each thread takes its own copy of the settings, since the deadline differs from channel to
      // channel.
      s.DeadlineMs = DeadlineMs(plans[i], O);
      results[i] = Attendant(*driver, forecourt.At(plans[i].Ch), plans[i], i, board, s).Run();
    });
  }
  // Joined before the view stops, so that its last refresh shows the final state of each channel.
  for (std::thread& t : threads) t.join();
  view.Stop();
  delete driver; // its closing commands still cross the recorded port
  // Unloaded only after the driver is deleted, because the driver's code, its destructor included,
  // lives in this library.
  library.reset();

  PrintSummary(stdout, results, forecourt, O.Faults.Any());
  int agreeing = 0;
  for (const ChannelResult& r : results) agreeing += r.Agrees();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  if (agreeing == static_cast<int>(results.size()))
    std::printf("\nAll %d channels agree: driver, dispensers and totalizers, to the hundredth. %.1f s\n", agreeing,
                seconds);
  else
    std::printf("\n%d of %zu channels do not agree. %.1f s\n", static_cast<int>(results.size()) - agreeing,
                results.size(), seconds);
  return agreeing == static_cast<int>(results.size()) ? 0 : 1;
}

} // namespace
} // namespace demo

// A bad argument prints the error and the usage to stderr and exits with 2. The help goes to
// stdout with 0, but only once all the arguments have parsed, so a bad option beside --help is
// still reported as an error.
int main(int argc, char** argv) {
  plat::UseUtf8Console();
  demo::Options options;
  std::string error;
  if (!demo::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    std::fprintf(stderr, "vesk-demo: %s\n%s", error.c_str(), demo::kUsage);
    return 2;
  }
  if (options.Help) {
    std::fputs(demo::kUsage, stdout);
    return 0;
  }
  return demo::Run(options);
}
