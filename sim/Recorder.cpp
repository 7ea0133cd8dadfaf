#include "sim/Recorder.h"

#include <exception>

namespace sim {
namespace {

// The reply seen by the handler during the exchange running on this thread.
struct Captured {
  bool Seen = false;
  std::string Bytes;
};
thread_local Captured* tCapture = nullptr;

std::string Stamp(const Clock& Time, uint8_t Ch) {
  const int64_t ms = Time.NowMs();
  char buf[48];
  std::snprintf(buf, sizeof buf, "%9lld.%03lld ch%02u ", static_cast<long long>(ms / 1000),
                static_cast<long long>(ms % 1000), static_cast<unsigned>(Ch));
  return buf;
}

} // namespace

std::string HexBytes(const uint8_t* Bytes, std::size_t Count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(Count * 3);
  for (std::size_t i = 0; i < Count; ++i) {
    if (i) s += ' ';
    s += kDigits[Bytes[i] >> 4];
    s += kDigits[Bytes[i] & 0x0F];
  }
  return s;
}

RecordingDispatcher::RecordingDispatcher(PortDispatcher& In, LineSink Sink, const Clock& T)
    : Inner(In), Out(std::move(Sink)), Time(T) {}

void RecordingDispatcher::Write(const std::string& Line) {
  std::lock_guard<std::mutex> g(Mutex);
  if (Out) Out(Line);
}

int32_t VESK_CALL RecordingDispatcher::QueryErrorCode(uint8_t Ch) { return Inner.QueryErrorCode(Ch); }

void VESK_CALL RecordingDispatcher::ReportReplyState(uint8_t Ch, uint8_t State) { Inner.ReportReplyState(Ch, State); }

uint8_t VESK_CALL RecordingDispatcher::QueryLinkState(uint8_t Ch) { return Inner.QueryLinkState(Ch); }

void VESK_CALL RecordingDispatcher::ConfigureLine(uint8_t Ch, int32_t Kind, int32_t Params) {
  Inner.ConfigureLine(Ch, Kind, Params);
}

void VESK_CALL RecordingDispatcher::SetLineSetupHandler(uint8_t Ch, LineSetupHandler Handler) {
  Inner.SetLineSetupHandler(Ch, Handler);
}

void VESK_CALL RecordingDispatcher::SetReplyHandler(uint8_t Ch, ReplyHandler Handler) {
  {
    std::lock_guard<std::mutex> g(Mutex);
    Handlers[Ch] = Handler;
  }
  Inner.SetReplyHandler(Ch, ReplyHandler{&Capture, this});
}

bool VESK_CALL RecordingDispatcher::Capture(void* Self, uint8_t Ch, const uint8_t* Bytes, int32_t LastIndex,
                                            uint8_t* Length, int32_t Extra) {
  auto* self = static_cast<RecordingDispatcher*>(Self);
  if (tCapture) {
    tCapture->Seen = true;
    tCapture->Bytes = HexBytes(Bytes, Length ? *Length : static_cast<std::size_t>(LastIndex + 1));
  }
  ReplyHandler h;
  {
    std::lock_guard<std::mutex> g(self->Mutex);
    h = self->Handlers[Ch];
  }
  return h.Code ? h.Code(h.Data, Ch, Bytes, LastIndex, Length, Extra) : true;
}

int32_t VESK_CALL RecordingDispatcher::Exchange(uint8_t Ch, uint8_t Ch2, uint8_t* Send, uint8_t SendLen, uint8_t* Reply,
                                                uint8_t Wait, uint8_t ReplyMax) {
  // A command line shows what was sent; a read line what came back.
  std::string line = Stamp(Time, Ch) + (SendLen > 0 ? "> " + HexBytes(Send, SendLen) : std::string("<"));
  Captured captured;
  Captured* outer = tCapture;
  tCapture = &captured;
  int32_t result;
  try {
    result = Inner.Exchange(Ch, Ch2, Send, SendLen, Reply, Wait, ReplyMax);
  } catch (const std::exception& e) {
    tCapture = outer;
    Write(line + " raised: " + e.what());
    throw;
  } catch (...) {
    tCapture = outer;
    Write(line + " raised");
    throw;
  }
  tCapture = outer;
  if (SendLen == 0) line += captured.Seen ? " " + captured.Bytes : std::string(" --");
  if (result != 0) line += " rc=" + std::to_string(result);
  Write(line);
  return result;
}

FileLineSink::FileLineSink(const std::string& Path)
    : File(Path == "-" ? stderr : std::fopen(Path.c_str(), "w")), Owned(Path != "-") {}

FileLineSink::~FileLineSink() {
  if (File && Owned) std::fclose(File);
}

LineSink FileLineSink::Sink() {
  std::FILE* f = File;
  return [f](const std::string& Line) {
    if (!f) return;
    std::fputs(Line.c_str(), f);
    std::fputc('\n', f);
    std::fflush(f);
  };
}

} // namespace sim
