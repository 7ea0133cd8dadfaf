#include "replay/Replay.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <variant>

#include "driver/Messages.h"
#include "driver/TracedDriver.h"
#include "platform/IniFile.h"
#include "platform/Pause.h"
#include "platform/WindowsDirectory.h"
#include "replay/HostCalls.h"
#include "replay/InferredCalls.h"
#include "trace/TraceLines.h"

namespace replay {
namespace {

// The virtual clock that the driver's pauses advance.
std::atomic<int64_t> gVirtualMs{0};
void Advance(uint32_t Ms) { gVirtualMs.fetch_add(Ms); }

std::string Where(const Place& At) { return "line " + std::to_string(At.Line); }

// The trailer code of a poll's record that the driver did not write (a poll on a line that is
// down), as the trace shows it: what the recording host's record held. 0 otherwise.
uint8_t HeldTrailer(const Block& B) {
  if (B.Call.Op != "GetStatus") return 0;
  const bool down = std::any_of(B.Exchanges.begin(), B.Exchanges.end(),
                                [](const RecordedExchange& X) { return X.E.Read && X.LinkAfter != 1; });
  if (!down) return 0;
  for (const RecordedLine& l : B.Lines) {
    portkit::LineReader r(trace::Body(l.Text));
    uint8_t ch = 0;
    std::vector<uint8_t> status, trailer;
    if (!r.Take("ch") || !r.Small(ch, 32, 2) || !r.Take(" poll status=")) continue;
    r.Bytes(status);
    if (r.Take(" trailer=")) r.Bytes(trailer);
    return trailer.size() == 1 ? trailer[0] : 0;
  }
  return 0;
}

// The replay of the trace's events, one driver at a time.
class Runner {
public:
  explicit Runner(Verdict& V) : Out(V) {}
  ~Runner() { EndDriver(false); }

  bool Failed() const { return !Out.Problem.empty() || Out.First; }

  void operator()(DriverHeader& H) {
    // A file that follows in a chain: the driver replayed so far must be where the file says it is.
    if (H.Continued && Driver && !H.AfterGap()) return CheckState(H);
    if (!H.AfterLoss.empty())
      Out.Notes.push_back({H.At, "after lines lost (" + H.AfterLoss + "): replayed on from the state it gives"});
    EndDriver(false); // a driver not released before the next one: its end is not in the trace
    StartDriver(H.Modes);
    if (!H.Continued) return;
    // A part that begins in the middle of the driver's life: the driver starts from its state.
    if (!H.AfterGap())
      Out.Notes.push_back({H.At, "begins in the middle of a driver's life: replayed from the state it gives"});
    for (const RecordedState& s : H.State) Driver->Restore(s.Ch, s.State);
  }

  void operator()(CallToMake& C) {
    const Block& b = *C.Of;
    if (!Driver) StartDriver(std::vector<int32_t>(32, vesk::kModeResetLocked)); // a trace without its driver's header
    const Operation* op = FindOperation(b.Call.Op);
    const Place& at = b.Lines.front().At;
    if (!op || op->Arity() != b.Call.Args.size()) {
      Out.ProblemAt = at;
      Out.Problem = Where(at) + ": no operation " + trace::Quoted(b.Call.Op) + " with " +
                    std::to_string(b.Call.Args.size()) + " arguments";
      return;
    }
    Values values;
    std::size_t bad = 0;
    if (!op->Read(b.Call.Args, values, bad)) {
      Out.ProblemAt = at;
      Out.Problem = Where(at) + ": argument " + std::to_string(bad + 1) + " of " + op->Name +
                    " is no value of its type: " + trace::Quoted(b.Call.Args[bad]);
      return;
    }
    values.HeldTrailer = HeldTrailer(b);
    ++Out.Calls;
    if (!op->Replayed) return;
    for (const RecordedExchange& x : b.Exchanges) Port->Expect(x);
    Got.clear();
    op->Make(*Driver, values);
    if (!Port->First()) Compare(b);
    if (Port->First()) {
      Difference d = *Port->First();
      if (C.Again.Line != 0)
        d.Note = "the call " + std::to_string(C.Repeat) + " of " + std::to_string(C.Repeats) + " that the again " +
                 Where(C.Again) + " stands for";
      Out.First = std::move(d);
    }
  }

  void operator()(Release& R) {
    if (!Driver) return;
    for (const RecordedExchange& x : R.Exchanges) Port->Expect(x);
    Driver.reset(); // the release: its closing commands are compared too
    if (!Port->First())
      if (const RecordedExchange* x = Port->Unmade())
        Port->Differ({x->At, x->E.Ch, Request(x->E), "nothing (the driver made no more exchanges)"});
    if (Port->First()) Out.First = Port->First();
    EndDriver(true);
  }

  void operator()(RecorderPart& P) {
    EndDriver(false);
    const std::vector<int32_t> modes = InferModes(P.Exchanges);
    StartDriver(modes);
    ChannelModes current{};
    for (std::size_t ch = 1; ch <= 32; ++ch) current[ch] = modes[ch - 1];
    for (const RecordedExchange& x : P.Exchanges) Port->Expect(x);
    // Each exchange's place among its channel's, to tell whether the driver has made it.
    std::array<std::size_t, 33> total{}, seen{};
    for (const RecordedExchange& x : P.Exchanges) ++total[x.E.Ch];
    const std::size_t end = ClosingStart(P.Exchanges);
    for (std::size_t i = 0; i < end && !Port->First(); ++i) {
      const RecordedExchange& x = P.Exchanges[i];
      const uint8_t ch = x.E.Ch;
      auto made = [&] { return seen[ch] < total[ch] - Port->Waiting(ch); };
      const bool before = made();
      ++seen[ch];
      if (before) continue;
      const std::optional<InferredCall> call = Infer(*Port, ch, current);
      const std::size_t exchanges = Port->Made();
      Values values;
      std::size_t bad = 0;
      if (call && call->Op->Read(call->Args, values, bad)) call->Op->Make(*Driver, values);
      --seen[ch];
      if (!made() && !Port->First()) {
        Port->Differ({x.At, ch, Request(x.E),
                      call ? std::string("nothing (") + call->Op->Name + " sent nothing)" : "no call makes it"});
        break;
      }
      ++seen[ch];
      if (Port->Made() > exchanges) ++Out.Calls;
    }
    Driver.reset();
    if (!Port->First())
      if (const RecordedExchange* x = Port->Unmade())
        Port->Differ({x->At, x->E.Ch, Request(x->E), "nothing (the driver made no more exchanges)"});
    if (Port->First()) Out.First = Port->First();
    EndDriver(true);
  }

  // The trace ends: a driver still alive was not released in it.
  void End() {
    if (!Driver || Failed()) return;
    Out.EndedBeforeRelease = true;
    EndDriver(false);
  }

private:
  // The stored modes the driver reads, in a mode file of the replay's own.
  static void ModeFile(const std::vector<int32_t>& Modes) {
    std::string text = "[" + messages::kModeSection.str() + "]\r\n";
    for (std::size_t ch = 1; ch <= 32; ++ch)
      text += messages::kModeKey.str() + std::to_string(ch) + "=" + std::to_string(Modes[ch - 1]) + "\r\n";
    std::ofstream(plat::WindowsDirectory() + "/cnf.INI", std::ios::binary) << text;
  }

  void StartDriver(const std::vector<int32_t>& Modes) {
    ModeFile(Modes);
    Port = std::make_unique<PlaybackPort>();
    trace::Settings settings;
    // A block comes whole, or a line at a time.
    settings.Lines = [this](const std::string& Text) {
      for (std::size_t from = 0; from < Text.size();) {
        std::size_t end = Text.find('\n', from);
        if (end == std::string::npos) end = Text.size();
        if (end > from) Got.push_back(Text.substr(from, end - from));
        from = end + 1;
      }
    };
    Driver = std::make_unique<TTracedDriver>(nullptr, Port.get(), nullptr, settings,
                                             [] { return gVirtualMs.load() * 1000; });
    ++Out.Drivers;
  }

  // Compared: the driver was released as the trace has it; otherwise its end is not compared.
  void EndDriver(bool Compared) {
    if (!Port) return;
    if (!Compared) Port->Quiet();
    Driver.reset();
    Out.Exchanges += Port->Made();
    Port.reset();
  }

  // The stored modes of the replay's mode file, as the driver has kept them.
  static std::vector<int32_t> ModesNow() {
    plat::TIniFile ini(plat::WindowsDirectory() + "/cnf.INI");
    std::vector<int32_t> modes;
    for (int ch = 1; ch <= 32; ++ch)
      modes.push_back(ini.ReadInteger(messages::kModeSection.str(), messages::kModeKey.str() + std::to_string(ch),
                                      vesk::kModeResetLocked));
    return modes;
  }

  // A continued header against the driver replayed so far: the modes and each channel's state.
  void CheckState(const DriverHeader& H) {
    const std::vector<int32_t> modes = ModesNow();
    for (std::size_t i = 0; i < 32 && i < H.Modes.size(); ++i)
      if (modes[i] != H.Modes[i]) {
        Out.First = Difference(H.At, static_cast<uint8_t>(i + 1), "mode " + std::to_string(H.Modes[i]),
                               "mode " + std::to_string(modes[i]), false);
        return;
      }
    std::size_t next = 0; // the state lines come in the order of their channels
    for (uint8_t ch = 1; ch <= 32; ++ch) {
      const RecordedState* line = next < H.State.size() && H.State[next].Ch == ch ? &H.State[next++] : nullptr;
      const ChannelState got = Driver->StateOf(ch);
      if (got == (line ? line->State : ChannelState{})) continue;
      Out.First = Difference(line ? line->Line.At : H.At, ch,
                             line ? Comparable(line->Line.Text) : trace::StateLine(ch, ChannelState{}),
                             trace::StateLine(ch, got), false);
      return;
    }
  }

  // The lines the driver wrote for the call against the recorded ones.
  void Compare(const Block& B) {
    const uint8_t ch = static_cast<uint8_t>(B.Call.Ch);
    const std::size_t n = std::max(B.Lines.size(), Got.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (i >= Got.size())
        return Port->Differ({B.Lines[i].At, ch, B.Bodies[i], "nothing (the driver wrote no more for the call)", false});
      const std::string got = Comparable(Got[i]);
      if (i >= B.Lines.size())
        return Port->Differ({B.Lines.back().At, ch, "nothing more (the call's lines end)", got, false});
      if (B.Bodies[i] != got) return Port->Differ({B.Lines[i].At, ch, B.Bodies[i], got, false});
    }
  }

  Verdict& Out;
  std::unique_ptr<PlaybackPort> Port;
  std::unique_ptr<TTracedDriver> Driver;
  std::vector<std::string> Got;
};

// A folder of the replay's own for the driver's mode file, so the station's is never touched.
class ScratchWindows {
public:
  // Why was empty: made; else the folder could not be made, and why.
  explicit ScratchWindows(std::string& Why) {
    std::error_code e;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(e);
    if (e) {
      Why = "no temporary folder for its mode file: " + e.message();
      return;
    }
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    Dir = temp / ("vesk-replay-" + std::to_string(stamp));
    if (!std::filesystem::create_directory(Dir, e) || e) {
      Why = "cannot make a temporary folder for its mode file in " + temp.string() + ": " +
            (e ? e.message() : std::string("it is there already"));
      Dir.clear();
      return;
    }
    plat::OverrideWindowsDirectory(Dir.string());
  }
  ~ScratchWindows() {
    if (Dir.empty()) return;
    plat::OverrideWindowsDirectory(std::nullopt);
    std::error_code ignored;
    std::filesystem::remove_all(Dir, ignored);
  }
  ScratchWindows(const ScratchWindows&) = delete;
  ScratchWindows& operator=(const ScratchWindows&) = delete;

private:
  std::filesystem::path Dir;
};

} // namespace

Verdict Replay(const LineSource& Lines, const std::vector<std::size_t>& FilesAfterGap) {
  Verdict v;
  ScratchWindows windows(v.Problem);
  if (!v.Problem.empty()) return v;
  const plat::PauseHook previous = plat::SetPauseHook(&Advance);
  gVirtualMs = 0;
  RecordedTrace trace(Lines, FilesAfterGap);
  {
    Runner run(v);
    bool any = false;
    for (Event e; !run.Failed() && trace.Next(e);) {
      any = true;
      std::visit(run, e);
    }
    if (const auto& bad = trace.Problem(); bad && !run.Failed()) {
      v.ProblemAt = bad->At;
      v.Problem = Where(bad->At) + " " + bad->Why + ": " + trace::Quoted(bad->Text);
    } else if (!any && !run.Failed())
      v.Problem = "no call or exchange in it";
    run.End();
  }
  v.PausedMs = gVirtualMs.load();
  plat::SetPauseHook(previous);
  return v;
}

Verdict ReplayFiles(const std::vector<std::string>& Paths) {
  trace::TraceInput in;
  Verdict v;
  if (!in.Open(Paths, v.Problem)) return v;
  std::vector<std::size_t> afterGap;
  for (const trace::Gap& g : in.Gaps()) afterGap.push_back(g.Before);
  v = Replay([&in](trace::InputLine& L) { return in.Next(L); }, afterGap);
  for (const trace::InputFile& f : in.Files()) v.Files.push_back(f.Path);
  for (const trace::Gap& g : in.Gaps())
    v.Notes.insert(v.Notes.begin(),
                   {Place{g.Before, 0, std::nullopt, 0},
                    (g.First == g.Last ? "file " + std::to_string(g.First) + " of the trace is missing"
                                       : "files " + std::to_string(g.First) + " to " + std::to_string(g.Last) +
                                             " of the trace are missing") +
                        ": replayed on from the state that " + in.Files()[g.Before].Path + " begins with"});
  if (v.Problem.empty() && !in.Error().empty()) v.Problem = in.Error();
  return v;
}

std::string Report(const std::string& Name, const Verdict& V) {
  const std::string head = "vesk-replay: " + Name + ": ";
  auto place = [&](const Place& At) {
    std::string s = At.Line ? "line " + std::to_string(At.Line) : std::string();
    if (V.Files.size() > 1 && At.File < V.Files.size() && At.Line) s += " of " + V.Files[At.File];
    // The station's own clock, so the line can be put beside what the station saw.
    if (At.Line && At.WallClockMs) s += " (" + trace::WallClockText(*At.WallClockMs, At.OffsetMinutes) + ")";
    return s;
  };
  std::string notes;
  for (const auto& [at, text] : V.Notes) {
    const std::string where = place(at);
    notes += head + (where.empty() ? "" : where + ": ") + text + "\n";
  }
  if (!V.Problem.empty()) {
    // Its line is named in it; of several files, the one it is in is said first.
    const std::string in = V.ProblemAt.Line && V.Files.size() > 1 && V.ProblemAt.File < V.Files.size()
                               ? V.Files[V.ProblemAt.File] + ": "
                               : std::string();
    return notes + head + "cannot be replayed: " + in + V.Problem + "\n";
  }
  char figures[160];
  std::snprintf(figures, sizeof figures, "%zu driver%s, %zu calls, %zu exchanges, %.1f s of pauses", V.Drivers,
                V.Drivers == 1 ? "" : "s", V.Calls, V.Exchanges, static_cast<double>(V.PausedMs) / 1000.0);
  if (!V.First) {
    std::string s = notes + head + "the whole trace matched (" + figures + ")\n";
    if (V.EndedBeforeRelease)
      s += head + "it ends before the driver's release (a running host's trace): replayed as far as it goes\n";
    return s;
  }
  const Difference& d = *V.First;
  std::string where = d.At.Line ? place(d.At) : std::string("the end of the trace");
  if (!d.Note.empty()) where += " (" + d.Note + ")";
  // The trace's own text may hold anything: shown escaped, as every text of it here.
  return notes + head + "first difference at " + where + ", channel " + std::to_string(d.Ch) +
         ":\n  expected: " + trace::Escaped(d.Expected) + "\n" + (d.Exchange ? "  sent:     " : "  got:      ") +
         trace::Escaped(d.Actual) + "\n";
}

} // namespace replay
