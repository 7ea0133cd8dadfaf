/*
 * Wraps another dispatcher and writes a trace line for each exchange, plus line state when asked.
 * Exchange points the thread's tLine at its own line and calls the inner dispatcher, whose reply
 * arrives in Capture; that forwards it to the driver's stored handler along with the line to fill
 * in. Finished text goes through Write, which serialises threads on one mutex.
 */
#include "sim/Recorder.h"

#include <utility>

#include "portkit/ReplyDelivery.h"

namespace sim {
namespace {

// The exchange running on this thread, whose line the capturing handler fills in.
thread_local portkit::ExchangeLine* tLine = nullptr;

} // namespace

// Inner and the clock are kept by reference and must outlive the recorder.
RecordingDispatcher::RecordingDispatcher(PortDispatcher& In, LineSink Sink, const Clock& T, Lines What)
    : Inner(In), Out(std::move(Sink)), Time(T), FollowState(What == Lines::WithLineState) {}

int32_t VESK_CALL RecordingDispatcher::QueryErrorCode(uint8_t Ch) {
  const int32_t code = Inner.QueryErrorCode(Ch);
  // Every answer is written, even a repeated one, unlike the link state below.
  if (FollowState)
    Write(portkit::Format(portkit::LineState{Time.NowMs(), Ch, portkit::LineState::Kind::ErrorCode, code}));
  return code;
}

uint8_t VESK_CALL RecordingDispatcher::QueryLinkState(uint8_t Ch) {
  const uint8_t state = Inner.QueryLinkState(Ch);
  if (FollowState && Links.Changed(Ch, state))
    Write(portkit::Format(portkit::LineState{Time.NowMs(), Ch, portkit::LineState::Kind::Link, state}));
  return state;
}

void RecordingDispatcher::Write(const std::string& Line) {
  std::lock_guard<std::mutex> g(Mutex);
  if (Out) Out(Line);
}

// Stores the driver's handler before installing Capture, so a reply arriving at once finds it. The
// inner dispatcher keeps a pointer to this recorder, which must outlive its use.
void VESK_CALL RecordingDispatcher::SetReplyHandler(uint8_t Ch, ReplyHandler Handler) {
  Handlers.SetReply(Ch, Handler);
  Inner.SetReplyHandler(Ch, ReplyHandler{&Capture, this});
}

// What the inner dispatcher hands over goes on to the driver's handler exactly as it came.
bool VESK_CALL RecordingDispatcher::Capture(void* Self, uint8_t Ch, const uint8_t* Bytes, int32_t LastIndex,
                                            uint8_t* Length, int32_t Extra) {
  const ReplyHandler h = static_cast<RecordingDispatcher*>(Self)->Handlers.Reply(Ch);
  // Only a rejection becomes false. tLine belongs to this thread, so a reply delivered on another
  // thread wouldn't reach the line of its exchange.
  return portkit::CallReplyHandler(h, Ch, Bytes, LastIndex, Length, Extra, tLine) != portkit::Delivery::Rejected;
}

int32_t VESK_CALL RecordingDispatcher::Exchange(uint8_t Ch, uint8_t Ch2, uint8_t* Send, uint8_t SendLen, uint8_t* Reply,
                                                uint8_t Wait, uint8_t ReplyMax) {
  portkit::ExchangeLine line = portkit::ExchangeLine::Of(Ch, Ch2, Send, SendLen, Wait, ReplyMax);
  line.AtMs = Time.NowMs();
  // This thread's capture points at this line until the exchange is over, however it ends.
  struct Capturing {
    portkit::ExchangeLine* Outer;
    // Saving the previous pointer lets a handler start a nested exchange on the same thread; the
    // destructor restores it even when the exchange throws.
    explicit Capturing(portkit::ExchangeLine& L) : Outer(std::exchange(tLine, &L)) {}
    ~Capturing() { tLine = Outer; }
  } capturing(line);
  return portkit::Traced(
      line, [&] { return Inner.Exchange(Ch, Ch2, Send, SendLen, Reply, Wait, ReplyMax); },
      [this](const portkit::ExchangeLine& Done) { Write(portkit::Format(Done)); });
}

// If the file can't be opened, File is null and the sink drops its lines.
FileLineSink::FileLineSink(const std::string& Path)
    : File(Path == "-" ? stderr : std::fopen(Path.c_str(), "w")), Owned(Path != "-") {}

FileLineSink::~FileLineSink() {
  if (File && Owned) std::fclose(File);
}

// The function holds the bare FILE pointer, so this object must outlive every copy of it.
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
