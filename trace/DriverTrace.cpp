#include "trace/DriverTrace.h"

#include <algorithm>

#include "platform/Pause.h"
#include "platform/ThreadObject.h"
#include "portkit/HexDump.h"
#include "portkit/TraceReader.h"
#include "trace/TraceLines.h"

namespace trace {
namespace {

thread_local int tDepth = 0;

// The block of the host's call under way on this thread, whose trace it is and its channel. Its
// buffers keep their capacity from one call to the next.
struct Held {
  const void* Owner = nullptr;
  int64_t Ch = -1;
  Block Lines;
};
// The calling thread's (platform/ThreadObject.h: not a thread_local object, whose strings the
// Windows build would free wrongly when the thread ends).
Held& ThisThreads() { return plat::ThreadObject<Held>(); }

int64_t SteadyMicroseconds() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// The host's dispatcher, every call passed on as it came.
class DriverTrace::TracingPort final : public PortDispatcher {
public:
  TracingPort(DriverTrace& T, PortDispatcher& I) : Trace(T), Inner(I) {}

  int32_t VESK_CALL QueryErrorCode(uint8_t Ch) override {
    const int32_t code = Inner.QueryErrorCode(Ch);
    Trace.Line(portkit::Format(portkit::LineState{std::nullopt, Ch, portkit::LineState::Kind::ErrorCode, code}));
    return code;
  }
  void VESK_CALL ReportReplyState(uint8_t Ch, uint8_t State) override { Inner.ReportReplyState(Ch, State); }
  uint8_t VESK_CALL QueryLinkState(uint8_t Ch) override {
    const uint8_t state = Inner.QueryLinkState(Ch);
    if (Links.Changed(Ch, state))
      Trace.Line(portkit::Format(portkit::LineState{std::nullopt, Ch, portkit::LineState::Kind::Link, state}));
    return state;
  }
  void VESK_CALL ConfigureLine(uint8_t Ch, int32_t Kind, int32_t Params) override {
    Inner.ConfigureLine(Ch, Kind, Params);
  }
  void VESK_CALL SetReplyHandler(uint8_t Ch, ReplyHandler Handler) override { Inner.SetReplyHandler(Ch, Handler); }
  void VESK_CALL SetLineSetupHandler(uint8_t Ch, LineSetupHandler Handler) override {
    Inner.SetLineSetupHandler(Ch, Handler);
  }

  int32_t VESK_CALL Exchange(uint8_t Ch, uint8_t Ch2, uint8_t* Send, uint8_t SendLen, uint8_t* Reply, uint8_t Wait,
                             uint8_t ReplyMax) override {
    portkit::ExchangeLine line = portkit::ExchangeLine::Of(Ch, Ch2, Send, SendLen, Wait, ReplyMax);
    const int64_t began = Trace.NowUs();
    line.AtMs = began / 1000;
    return portkit::Traced(
        line,
        [&] {
          if (SendLen != 0 || !Trace.Of.Replies) return Inner.Exchange(Ch, Ch2, Send, SendLen, Reply, Wait, ReplyMax);
          const Handed handed{Trace.Of.Replies, line, Ch, Reply, Trace.Of.Replies(Ch)};
          return Inner.Exchange(Ch, Ch2, Send, SendLen, Reply, Wait, ReplyMax);
        },
        [&](const portkit::ExchangeLine&) { // the line, finished but for its duration
          line.TookUs = Trace.NowUs() - began;
          Trace.Exchanged(line);
        });
  }

private:
  // A read notes the reply that the driver's handler took, as it stands in the driver's buffer,
  // on every way out of the exchange (before its line is finished).
  struct Handed {
    const std::function<uint32_t(uint8_t)>& Replies;
    portkit::ExchangeLine& Line;
    const uint8_t Ch;
    const uint8_t* const Buffer;
    const uint32_t Before;
    ~Handed() {
      try {
        const uint32_t now = Replies(Ch);
        if ((now >> 8) != (Before >> 8)) Line.NoteHanded(Buffer, now & 0xFF);
      } catch (...) {
      }
    }
  };

  DriverTrace& Trace;
  PortDispatcher& Inner;
  portkit::LinkStates Links;

public:
  uint8_t LastLink(uint8_t Ch) const { return Links.Of(Ch); }
  void SetLastLink(uint8_t Ch, uint8_t State) { Links.Set(Ch, State); }
};

DriverTrace::DriverTrace(const Settings& S, PortDispatcher& HostPort, Driver D, Clock T)
    : Of(std::move(D)), Time(T ? std::move(T) : Clock(&SteadyMicroseconds)), Origin(Time()),
      StartedAt(std::chrono::system_clock::now()), Sink(S.Lines),
      Decorator(std::make_unique<TracingPort>(*this, HostPort)), HexZero(StartedAt) {
  const FileOptions options = FileOptions::Of(S);
  if (!S.Path.empty()) Text = TraceFile::Shared(S.Path, options);
  if (!S.HexPath.empty()) {
    FileOptions hex = options;
    hex.Preamble = portkit::HexDumpHint();
    Hex = TraceFile::Shared(S.HexPath, hex);
  }
}

DriverTrace::~DriverTrace() {
  if (!Joined) return;
  if (Text) Text->Leave(TextOpening);
  if (Hex) Hex->Leave(HexOpening);
}

PortDispatcher& DriverTrace::Port() { return *Decorator; }

uint8_t DriverTrace::LineAnswer(uint8_t Ch) const { return Decorator->LastLink(Ch); }
void DriverTrace::RestoreLineAnswer(uint8_t Ch, uint8_t State) { Decorator->SetLastLink(Ch, State); }

int64_t DriverTrace::NowUs() const {
  const int64_t us = Time() - Origin;
  return us > 0 ? us : 0;
}

std::chrono::system_clock::time_point DriverTrace::ZeroNow() const {
  using namespace std::chrono;
  return system_clock::now() - duration_cast<system_clock::duration>(microseconds(NowUs()));
}

std::string DriverTrace::HeaderAt(std::chrono::system_clock::time_point Zero, bool Continued) const {
  return HeaderLine(portkit::IsoTime(Zero), Name, Library, Of.Modes ? Of.Modes() : std::vector<int32_t>{}, Continued);
}

void DriverTrace::Head(const std::string& DriverName, const std::string& DriverLibrary) {
  Name = DriverName;
  Library = DriverLibrary;
  Joined = true;
  if (Text) Text->Join(TextOpening);
  if (Hex) Hex->Join(HexOpening);
}

std::string DriverTrace::TextWriter::Opening() {
  DriverTrace& t = Trace;
  // The file holds none of the blocks that repeats were counted against.
  for (Repeats& r : t.Folds) r.Forget();
  if (!t.TextHeaded) {
    t.TextHeaded = true;
    return t.HeaderAt(t.StartedAt, false) + "\n";
  }
  std::string s = t.HeaderAt(t.ZeroNow(), true) + "\n";
  const int64_t now = t.NowMs();
  for (uint8_t ch = 1; ch <= 32; ++ch) {
    if (t.Committed[ch].Fresh()) continue;
    portkit::AppendLine(s, now, std::nullopt, StateLine(ch, t.Committed[ch]));
  }
  return s;
}

std::string DriverTrace::TextWriter::Closing() { return Trace.Counts(); }

std::string DriverTrace::HexWriter::Opening() {
  DriverTrace& t = Trace;
  const bool continued = t.HexHeaded;
  t.HexHeaded = true;
  // The packets of a file begun in the middle of the driver's life are timed by its header.
  if (continued) t.HexZero = t.ZeroNow();
  return t.HeaderAt(t.HexZero, continued) + "\n";
}

std::string DriverTrace::Counts() {
  std::string s;
  for (uint8_t ch = 1; ch <= 32; ++ch) Folds[ch].Flush(ch, s);
  return s;
}

std::string DriverTrace::Commit(int64_t Ch, const Block& B) {
  if (Ch < 1 || Ch > 32) return B.Text;
  const auto ch = static_cast<uint8_t>(Ch);
  if (Of.State) Committed[ch] = Of.State(ch);
  std::string s;
  Folds[ch].Take(ch, B, s);
  return s;
}

void DriverTrace::Line(const std::string& Body) noexcept {
  try {
    Write(Body);
  } catch (...) {
    // A line that cannot be made (no memory) is left out: never an error of the host's.
  }
}

void DriverTrace::Write(const std::string& Body) {
  if (!Text && !Sink) return;
  const int64_t at = NowMs();
  if (Sink) {
    std::string line;
    portkit::AppendTime(line, at);
    line += ' ';
    line += Body;
    Sink(line);
  }
  if (!Text) return;
  Held& held = ThisThreads();
  if (held.Owner == this) {
    held.Lines.Add(at, std::nullopt, Body);
    return;
  }
  std::string line;
  portkit::AppendLine(line, at, std::nullopt, Body);
  Text->Write(line);
}

void DriverTrace::Begin(int64_t Ch) noexcept {
  if (!Text) return;
  try {
    Held& held = ThisThreads();
    if (held.Owner != nullptr) return;
    held.Owner = this;
    held.Ch = Ch;
    held.Lines.Clear();
  } catch (...) {
    // No block for this thread (no memory): its lines are written one by one.
  }
}

void DriverTrace::End() noexcept {
  if (!Text) return;
  try {
    Held& held = ThisThreads();
    if (held.Owner != this) return;
    held.Owner = nullptr;
    if (!held.Lines.Empty()) Text->WriteMade([&] { return Commit(held.Ch, held.Lines); });
    held.Lines.Clear();
  } catch (...) {
  }
}

void DriverTrace::Released() noexcept {
  try {
    std::string line;
    portkit::AppendTime(line, NowMs());
    line += ' ';
    line += ReleaseLine();
    if (Sink) Sink(line);
    if (!Text) return;
    line += '\n';
    Text->WriteMade([&] { return Counts() + line; });
  } catch (...) {
  }
}

void DriverTrace::Exchanged(const portkit::ExchangeLine& L) noexcept {
  try {
    Record(L);
  } catch (...) {
  }
}

void DriverTrace::Record(const portkit::ExchangeLine& L) {
  if (Sink) Sink(portkit::Format(L));
  if (Text) {
    const std::string body = portkit::FormatBody(L);
    Held& held = ThisThreads();
    if (held.Owner == this) {
      held.Lines.Add(*L.AtMs, L.TookUs, body);
    } else {
      std::string line;
      portkit::AppendLine(line, *L.AtMs, L.TookUs, body);
      Text->Write(line);
    }
  }
  if (Hex) {
    const portkit::TracedExchange e = portkit::TracedExchange::Of(L);
    Hex->WriteMade([&] {
      // Packets in the order they are written: one that began before the last one written takes
      // its time, so that times never go back in the dump.
      HexLast = std::max(HexLast, HexZero + std::chrono::milliseconds(*L.AtMs));
      return portkit::HexPacket(e, HexLast);
    });
  }
}

void DriverTrace::Pause(uint8_t Ch, uint32_t Ms) {
  const int64_t before = Time();
  plat::Sleep(Ms);
  const int64_t took = Time() - before;
  try {
    Line(PauseLine(Ch, Ms, took));
  } catch (...) {
  }
}

int DriverTrace::Enter() { return tDepth++; }
void DriverTrace::Leave() { --tDepth; }

} // namespace trace
