#include "replay/Replay.h"

#include <array>
#include <atomic>
#include <charconv>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "driver/TracedDriver.h"
#include "platform/Pause.h"
#include "platform/WindowsDirectory.h"
#include "trace/TraceInput.h"
#include "trace/TraceLines.h"

namespace replay {
namespace {

// The virtual clock that the driver's pauses advance.
std::atomic<int64_t> gVirtualMs{0};
void Advance(uint32_t Ms) { gVirtualMs.fetch_add(Ms); }

// ---- the host's calls, by name

using Args = std::vector<std::string>;

// A call's arguments read by the types of the operation's parameters: the whole text a number
// of that type, or the call cannot be made as the host made it.
struct Values {
  std::array<int64_t, 8> N{};
  std::array<double, 8> F{};
  int32_t i(std::size_t K) const { return static_cast<int32_t>(N[K]); }
  uint8_t b(std::size_t K) const { return static_cast<uint8_t>(N[K]); }
  double d(std::size_t K) const { return F[K]; }
};

template <class T> bool Whole(const std::string& Text, int64_t& Out) {
  T v{};
  const auto r = std::from_chars(Text.data(), Text.data() + Text.size(), v);
  if (r.ec != std::errc() || r.ptr != Text.data() + Text.size()) return false;
  Out = v;
  return true;
}

struct Operation {
  const char* Name;
  // One letter a parameter: i a 32-bit integer, b a byte, d a double.
  const char* Kinds;
  void (*Run)(TVM30&, const Values&);

  std::size_t Arity() const { return std::strlen(Kinds); }
  // False with the argument that is not of its parameter's type.
  bool Read(const Args& A, Values& V, std::size_t& Bad) const {
    for (std::size_t k = 0; k < A.size(); ++k) {
      const bool ok = Kinds[k] == 'd'   ? trace::ReadFigure(A[k], V.F[k])
                      : Kinds[k] == 'b' ? Whole<uint8_t>(A[k], V.N[k])
                                        : Whole<int32_t>(A[k], V.N[k]);
      if (!ok) {
        Bad = k;
        return false;
      }
    }
    return true;
  }
};

double gOut1, gOut2;
int32_t gOutInt;
uint8_t gName[256];
DispenserStatus gStatus;
ShortStatus gShort;

const Operation kOperations[] = {
    {"Abstract0", "", [](TVM30& T, const Values&) { T.Abstract0(); }},
    {"GetProtocolName", "", [](TVM30& T, const Values&) { T.GetProtocolName(gName); }},
    {"SetLinkState", "bb", [](TVM30& T, const Values& V) { T.SetLinkState(V.b(0), V.b(1)); }},
    {"GetLinkState", "b", [](TVM30& T, const Values& V) { T.GetLinkState(V.b(0)); }},
    {"Stop", "iii", [](TVM30& T, const Values& V) { T.Stop(V.i(0), V.i(1), V.i(2)); }},
    {"QueryOption", "i", [](TVM30& T, const Values& V) { T.QueryOption(V.i(0)); }},
    {"GetFilling", "ii", [](TVM30& T, const Values& V) { T.GetFilling(V.i(0), V.i(1), &gOut1, &gOut2); }},
    {"ReadTotalizer", "iiiii",
     [](TVM30& T, const Values& V) { T.ReadTotalizer(V.i(0), V.i(1), V.i(2), &gOut1, &gOut2, V.i(3), V.i(4)); }},
    {"Reserved8", "iiiiiii",
     [](TVM30& T, const Values& V) { T.Reserved8(V.i(0), V.i(1), V.i(2), V.i(3), V.i(4), V.i(5), V.i(6)); }},
    {"GetAveragedFilling", "ii", [](TVM30& T, const Values& V) { T.GetAveragedFilling(V.i(0), V.i(1), &gOut1); }},
    {"GetStatusWord", "bb", [](TVM30& T, const Values& V) { T.GetStatusWord(V.b(0), V.b(1)); }},
    {"SetPrice", "iiiiid",
     [](TVM30& T, const Values& V) { T.SetPrice(V.i(0), V.i(1), V.i(2), V.i(3), V.i(4), V.d(5)); }},
    {"Reserved12", "iii", [](TVM30& T, const Values& V) { T.Reserved12(V.i(0), V.i(1), V.i(2)); }},
    {"PresetVolume", "iiiid",
     [](TVM30& T, const Values& V) { T.PresetVolume(V.i(0), V.i(1), V.i(2), V.i(3), V.d(4)); }},
    {"PresetMoney", "iiiid", [](TVM30& T, const Values& V) { T.PresetMoney(V.i(0), V.i(1), V.i(2), V.i(3), V.d(4)); }},
    {"Start", "iii", [](TVM30& T, const Values& V) { T.Start(V.i(0), V.i(1), V.i(2)); }},
    {"AttachChannel", "b", [](TVM30& T, const Values& V) { T.AttachChannel(V.b(0)); }},
    {"Reserved17", "iii", [](TVM30& T, const Values& V) { T.Reserved17(V.i(0), V.i(1), V.i(2)); }},
    {"SetSetting", "iiii", [](TVM30& T, const Values& V) { T.SetSetting(V.i(0), V.i(1), V.i(2), V.i(3)); }},
    {"StartEx", "iiii", [](TVM30& T, const Values& V) { T.StartEx(V.i(0), V.i(1), V.i(2), V.i(3)); }},
    {"GetCapability", "i", [](TVM30& T, const Values& V) { T.GetCapability(V.i(0), &gOutInt); }},
    {"GetShortStatus", "bbb", [](TVM30& T, const Values& V) { T.GetShortStatus(V.b(0), V.b(1), V.b(2), &gShort); }},
    {"StopEx", "iiii", [](TVM30& T, const Values& V) { T.StopEx(V.i(0), V.i(1), V.i(2), V.i(3)); }},
    {"Reset", "iiib", [](TVM30& T, const Values& V) { T.Reset(V.i(0), V.i(1), V.i(2), V.b(3)); }},
    // The host's menu is not there to be replayed.
    {"InstallMenu", "", [](TVM30&, const Values&) {}},
    {"RestoreMode", "ii", [](TVM30& T, const Values& V) { T.RestoreMode(V.i(0), V.i(1)); }},
    {"ClearMode", "ii", [](TVM30& T, const Values& V) { T.ClearMode(V.i(0), V.i(1)); }},
    {"GetStatus", "bbi", [](TVM30& T, const Values& V) { T.GetStatus(V.b(0), V.b(1), V.i(2), &gStatus); }},
    {"Reserved28", "iiiii", [](TVM30& T, const Values& V) { T.Reserved28(V.i(0), V.i(1), V.i(2), V.i(3), V.i(4)); }},
    {"GetAuxReading", "bii", [](TVM30& T, const Values& V) { T.GetAuxReading(V.b(0), V.i(1), V.i(2)); }},
};

const Operation* Find(const std::string& Name) {
  for (const Operation& op : kOperations)
    if (Name == op.Name) return &op;
  return nullptr;
}

// Runs a call; what it raised is the driver's outcome, which its lines show.
void Call(TVM30& Driver, const Operation& Op, const Values& V) {
  try {
    Op.Run(Driver, V);
  } catch (...) {
  }
}

// ---- the calls that a trace without them stands for

bool Failed(const RecordedExchange& X) { return X.E.Result != 0 || (X.E.Raised && X.ErrorCode != 0); }
bool Is(const RecordedExchange* X, uint8_t Command) {
  return X && !X->E.Read && !X->E.Bytes.empty() && X->E.Bytes[0] == Command;
}
std::optional<int> ModeOf(const RecordedExchange* X) {
  if (Is(X, 0x70)) return 0;
  if (Is(X, 0x60)) return 1;
  if (Is(X, 0x80)) return 2;
  return std::nullopt;
}
// A figure's digit bytes (digit << 4 | position) as the command carries them, in hundredths.
std::string DigitsFigure(const std::vector<uint8_t>& Bytes, bool LeastSignificantFirst) {
  int64_t n = 0;
  const std::size_t count = Bytes.size() - 1;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = LeastSignificantFirst ? Bytes.size() - 1 - i : 1 + i;
    n = n * 10 + (Bytes[at] >> 4);
  }
  return trace::Figure(static_cast<double>(n) / 100.0);
}

// The call that the channel's next exchange stands for; none when no call makes it.
std::optional<std::pair<const Operation*, Args>> Infer(const PlaybackPort& Port, uint8_t Ch, std::vector<int>& Modes) {
  if (Ch < 1 || Ch > 32) return std::nullopt; // no call of the driver's exchanges on another channel
  const RecordedExchange* x = Port.Next(Ch);
  const RecordedExchange* y = Port.Next(Ch, 1);
  const std::string ch = std::to_string(Ch);
  auto op = [](const char* Name, Args A) { return std::make_optional(std::make_pair(Find(Name), std::move(A))); };
  if (x->E.Read) return op("GetStatus", {ch, "0", "0"});
  if (Is(x, 0x10)) return op("Start", {ch, "0", "0"});
  if (Is(x, 0x20)) return op("Stop", {ch, "0", "0"});
  if (Is(x, 0x40) && x->E.Bytes.size() == 6)
    return op("PresetVolume", {ch, "0", "0", "0", DigitsFigure(x->E.Bytes, false)});
  if (Is(x, 0x50) && x->E.Bytes.size() == 7)
    return op("PresetMoney", {ch, "0", "0", "0", DigitsFigure(x->E.Bytes, false)});
  if (!Is(x, 0x30)) return std::nullopt;
  if (!Failed(*x)) {
    if (Is(y, 0xD0) && y->E.Bytes.size() == 5)
      return op("SetPrice", {ch, "0", "0", "0", "0", DigitsFigure(y->E.Bytes, true)});
    if (Is(y, 0xA0)) return op("ReadTotalizer", {ch, "0", "0", "0", "0"});
    if (const std::optional<int> mode = ModeOf(y)) {
      if (Modes[Ch] == *mode) return op("AttachChannel", {ch});
      Modes[Ch] = *mode;
      return op("SetSetting", {ch, "0", "111", std::to_string(*mode)});
    }
  }
  return op("Reset", {ch, "0", "0", "0"});
}

// Where the closing commands of the driver's release begin: mode 0 to channel 1, then to 3, each
// a reset and 70, up to the first that failed.
std::size_t ClosingStart(const std::vector<RecordedExchange>& X) {
  const std::pair<uint8_t, uint8_t> closing[] = {{1, 0x30}, {1, 0x70}, {3, 0x30}, {3, 0x70}};
  for (std::size_t k = 4; k >= 1; --k) {
    if (X.size() < k) continue;
    const std::size_t from = X.size() - k;
    bool fits = true;
    for (std::size_t i = 0; i < k && fits; ++i) {
      const RecordedExchange& x = X[from + i];
      fits = x.E.Ch == closing[i].first && Is(&x, closing[i].second) && x.E.Bytes.size() == 1 &&
             (i + 1 == k ? (k == 4 || Failed(x)) : !Failed(x));
    }
    if (fits) return from;
  }
  return X.size();
}

// ---- one driver's part of the trace

class Run {
public:
  Run(Segment& S, Verdict& V) : Seg(S), Out(V), Port(S.Exchanges) {}

  void Go() {
    if (!Seg.OwnTrace) InferModes();
    ModeFile();
    trace::Settings settings;
    settings.Lines = [this](const std::string& Line) { Lines.push_back(Line); };
    Driver =
        std::make_unique<TTracedDriver>(nullptr, &Port, nullptr, settings, [] { return gVirtualMs.load() * 1000; });
    if (Seg.OwnTrace)
      OwnCalls();
    else
      InferredCalls();
    Driver.reset(); // the release: its closing commands are compared too
    Out.Exchanges += Port.Made();
    if (!Out.Problem.empty()) return; // the trace cannot be replayed: nothing after that is a difference
    Leftover();
    if (!Out.First) Out.First = Port.First();
  }

private:
  void InferModes() {
    Modes.assign(33, 2);
    std::vector<bool> seen(33, false);
    const std::size_t end = ClosingStart(Seg.Exchanges);
    for (std::size_t i = 0; i + 1 < end; ++i) {
      const RecordedExchange& x = Seg.Exchanges[i];
      if (x.E.Ch < 1 || x.E.Ch > 32 || seen[x.E.Ch] || !Is(&x, 0x30) || Failed(x)) continue;
      for (std::size_t j = i + 1; j < end; ++j) {
        if (Seg.Exchanges[j].E.Ch != x.E.Ch) continue;
        if (const std::optional<int> mode = ModeOf(&Seg.Exchanges[j])) {
          Modes[x.E.Ch] = *mode;
          seen[x.E.Ch] = true;
        }
        break;
      }
    }
    for (int ch = 1; ch <= 32; ++ch) Seg.Modes[static_cast<std::size_t>(ch - 1)] = Modes[ch];
  }

  // The stored modes the driver read, in a mode file of the replay's own.
  void ModeFile() {
    std::string text = "[VESK]\r\n";
    for (std::size_t ch = 1; ch <= 32; ++ch)
      text += "Mode" + std::to_string(ch) + "=" + std::to_string(Seg.Modes[ch - 1]) + "\r\n";
    std::ofstream(plat::WindowsDirectory() + "/cnf.INI", std::ios::binary) << text;
    Modes.assign(33, 2);
    for (std::size_t ch = 1; ch <= 32; ++ch) Modes[ch] = Seg.Modes[ch - 1];
  }

  void OwnCalls() {
    for (std::size_t i = 0; i < Seg.Calls.size() && !Port.First(); ++i) {
      const RecordedCall& c = Seg.Calls[i];
      // A last call that the trace ends in the middle of is not made.
      if (!c.Outcome && !Seg.Released) break;
      const Operation* op = Find(c.Call.Op);
      if (!op || op->Arity() != c.Call.Args.size()) {
        Out.Problem = "line " + std::to_string(c.Line) + ": no operation " + trace::Quoted(c.Call.Op) + " with " +
                      std::to_string(c.Call.Args.size()) + " arguments";
        return;
      }
      Values values;
      std::size_t bad = 0;
      if (!op->Read(c.Call.Args, values, bad)) {
        Out.Problem = "line " + std::to_string(c.Line) + ": argument " + std::to_string(bad + 1) + " of " + op->Name +
                      " is no value of its type: " + trace::Quoted(c.Call.Args[bad]);
        return;
      }
      Lines.clear();
      Call(*Driver, *op, values);
      ++Out.Calls;
      if (c.Outcome && !Port.First()) {
        const std::string got = Outcome();
        if (got != *c.Outcome) Port.Differ({c.OutcomeLine, ChannelOf(c.Call), *c.Outcome, got, true});
      }
    }
    if (!Seg.Released) Closing = false;
  }

  void InferredCalls() {
    const std::size_t end = ClosingStart(Seg.Exchanges);
    for (std::size_t i = 0; i < end && !Port.First(); ++i) {
      const RecordedExchange& x = Seg.Exchanges[i];
      if (x.Consumed) continue;
      const auto call = Infer(Port, x.E.Ch, Modes);
      const std::size_t before = Port.Made();
      Values values;
      std::size_t bad = 0;
      if (call && call->first->Read(call->second, values, bad)) Call(*Driver, *call->first, values);
      if (!x.Consumed && !Port.First()) {
        Port.Differ({x.Line, x.E.Ch, Request(x.E),
                     call ? std::string("nothing (") + call->first->Name + " sent nothing)" : "no call makes it"});
        return;
      }
      if (Port.Made() > before) ++Out.Calls;
    }
  }

  // The outcome line of the host's call just made.
  std::string Outcome() const {
    for (auto it = Lines.rbegin(); it != Lines.rend(); ++it) {
      trace::Outcome o;
      if (trace::ReadOutcome(*it, o) && o.Depth == 0) return std::string(trace::Body(*it));
    }
    return "(no outcome)";
  }

  static uint8_t ChannelOf(const trace::Call& C) {
    if (C.Args.empty()) return 0;
    const int ch = std::atoi(C.Args[0].c_str());
    return ch >= 1 && ch <= 32 ? static_cast<uint8_t>(ch) : 0;
  }

  // A recorded exchange that the driver never made.
  void Leftover() {
    if (!Closing || Port.First()) return;
    for (const RecordedExchange& x : Seg.Exchanges)
      if (!x.Consumed) {
        Port.Differ({x.Line, x.E.Ch, Request(x.E), "nothing (the driver made no more exchanges)"});
        return;
      }
  }

  Segment& Seg;
  Verdict& Out;
  PlaybackPort Port;
  std::unique_ptr<TTracedDriver> Driver;
  std::vector<std::string> Lines;
  std::vector<int> Modes;
  bool Closing = true; // the trace has the release: every exchange is the driver's to make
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

Verdict Replay(Recorded& Trace) {
  Verdict v;
  if (!Trace.Unreadable.empty()) {
    v.Problem = "line " + std::to_string(Trace.UnreadableLine) + " " + Trace.UnreadableWhy + ": " +
                trace::Quoted(Trace.Unreadable);
    return v;
  }
  if (Trace.Segments.empty()) {
    v.Problem = "no exchange in it";
    return v;
  }
  ScratchWindows windows(v.Problem);
  if (!v.Problem.empty()) return v;
  const plat::PauseHook previous = plat::SetPauseHook(&Advance);
  gVirtualMs = 0;
  for (Segment& s : Trace.Segments) {
    ++v.Drivers;
    Run(s, v).Go();
    if (!v.Matched()) break;
  }
  v.PausedMs = gVirtualMs.load();
  plat::SetPauseHook(previous);
  return v;
}

std::string Report(const std::string& File, const Verdict& V) {
  if (!V.Problem.empty()) return "vesk-replay: " + File + ": cannot be replayed: " + V.Problem + "\n";
  char figures[160];
  std::snprintf(figures, sizeof figures, "%zu driver%s, %zu calls, %zu exchanges, %.1f s of pauses", V.Drivers,
                V.Drivers == 1 ? "" : "s", V.Calls, V.Exchanges, static_cast<double>(V.PausedMs) / 1000.0);
  if (!V.First) return "vesk-replay: " + File + ": the whole trace matched (" + figures + ")\n";
  const Difference& d = *V.First;
  std::string where = d.Line ? "line " + std::to_string(d.Line) : std::string("after the end of the trace");
  // The trace's own text may hold anything: shown escaped, as every text of it here.
  return "vesk-replay: " + File + ": first difference at " + where + ", channel " + std::to_string(d.Ch) +
         (d.Outcome ? " (the call's outcome)" : "") + ":\n  expected: " + trace::Escaped(d.Expected) + "\n" +
         (d.Outcome ? "  got:      " : "  sent:     ") + trace::Escaped(d.Actual) + "\n";
}

} // namespace replay
