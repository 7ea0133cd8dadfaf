#include "trace/DriverTrace.h"

#include <algorithm>

#include "platform/Pause.h"
#include "portkit/HexDump.h"
#include "portkit/TraceReader.h"
#include "trace/TraceLines.h"

namespace trace {
namespace {

thread_local int tDepth = 0;

// The lines that the host's call under way on this thread holds back, and whose trace they are.
struct Held {
  const void* Owner = nullptr;
  std::string Lines;
};
thread_local Held tHeld;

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
    line.AtMs = Trace.NowMs();
    return portkit::Traced(
        line,
        [&] {
          if (SendLen != 0 || !Trace.Replies) return Inner.Exchange(Ch, Ch2, Send, SendLen, Reply, Wait, ReplyMax);
          const Handed handed{Trace.Replies, line, Ch, Reply, Trace.Replies(Ch)};
          return Inner.Exchange(Ch, Ch2, Send, SendLen, Reply, Wait, ReplyMax);
        },
        [this](const portkit::ExchangeLine& Done) { Trace.Exchanged(Done); });
  }

private:
  // A read notes the reply that the driver's handler took, as it stands in the driver's buffer,
  // on every way out of the exchange (before its line is finished).
  struct Handed {
    const DriverTrace::ReplyWatch& Replies;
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

public:
  portkit::LinkStates Links;
};

DriverTrace::DriverTrace(const Settings& S, PortDispatcher& HostPort, ReplyWatch R, Clock T)
    : Replies(std::move(R)), Time(T ? std::move(T) : Clock(&SteadyMicroseconds)), Origin(Time()),
      StartedAt(std::chrono::system_clock::now()), Sink(S.Lines),
      Decorator(std::make_unique<TracingPort>(*this, HostPort)) {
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

std::string DriverTrace::TextWriter::Opening() { return Trace.Header + "\n"; }
std::string DriverTrace::HexWriter::Opening() { return Trace.Header + "\n"; }

PortDispatcher& DriverTrace::Port() { return *Decorator; }

uint8_t DriverTrace::LineAnswer(uint8_t Ch) const { return Decorator->Links.Of(Ch); }
void DriverTrace::RestoreLineAnswer(uint8_t Ch, uint8_t State) { Decorator->Links.Set(Ch, State); }

int64_t DriverTrace::NowMs() const {
  const int64_t us = Time() - Origin;
  return us > 0 ? us / 1000 : 0;
}

void DriverTrace::Head(const std::string& Driver, const std::string& Library, const std::vector<int32_t>& Modes) {
  Header = HeaderLine(portkit::IsoTime(StartedAt), Driver, Library, Modes);
  Joined = true;
  if (Text) Text->Join(TextOpening);
  if (Hex) Hex->Join(HexOpening);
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
  std::string line = portkit::TimeStamp(NowMs());
  line += ' ';
  line += Body;
  if (Sink) Sink(line);
  if (!Text) return;
  line += '\n';
  if (tHeld.Owner == this)
    tHeld.Lines += line;
  else
    Text->Write(line);
}

void DriverTrace::Hold() {
  if (!Text || tHeld.Owner != nullptr) return;
  tHeld.Owner = this;
  tHeld.Lines.clear();
}

void DriverTrace::Flush() noexcept {
  if (tHeld.Owner != this) return;
  tHeld.Owner = nullptr;
  if (!tHeld.Lines.empty()) Text->Write(tHeld.Lines);
  tHeld.Lines.clear();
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
    std::string line = portkit::Format(L);
    line += '\n';
    if (tHeld.Owner == this)
      tHeld.Lines += line;
    else
      Text->Write(line);
  }
  if (Hex)
    Hex->Write(portkit::HexPacket(portkit::TracedExchange::Of(L), StartedAt + std::chrono::milliseconds(*L.AtMs)));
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
