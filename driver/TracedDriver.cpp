/*
 * Puts each operation of the driver's table through one template, Traced, which brackets the base
 * class's version with trace lines. An override hands it the operation's name, its channel, its
 * arguments as text, a lambda that runs the base operation by its qualified name, and a second one
 * that words the results. Operations that the base calls on itself dispatch back to these
 * overrides and add their lines, one level deeper, to the block of the host's call. The
 * constructor first makes Trace, then points Port at it, so that the base's exchanges pass through
 * the trace too. NewDriver decides once, at creation, whether a driver is traced.
 */
#include "driver/TracedDriver.h"

#include <cstdio>
#include <exception>
#include <type_traits>
#include <utility>

#include "driver/Messages.h"
#include "platform/IniFile.h"
#include "platform/LibraryLoader.h"
#include "trace/TraceLines.h"
#include "vesk/Version.h"

namespace {

using trace::Figure;

std::string N(int64_t V) { return std::to_string(V); }
std::string Flag(bool B) { return B ? "1" : "0"; }

std::string Hex2(uint8_t V) {
  // Two digits and the terminator need three bytes: 255 gives "FF", 7 gives "07".
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(V));
  return buf;
}

// The class of what an operation raised, as the host catches it.
const char* ClassOf(const std::exception& E) {
  // The narrower classes are asked first: a test for Exception placed above them would claim
  // whatever derives from it.
  if (dynamic_cast<const ESerialIO*>(&E)) return "ESerialIO";
  if (dynamic_cast<const ERangeError*>(&E)) return "ERangeError";
  if (dynamic_cast<const EAbstractError*>(&E)) return "EAbstractError";
  if (dynamic_cast<const Exception*>(&E)) return "Exception";
  return "std::exception";
}

// A line that cannot be made (no memory) is left out: the trace never costs the host an error.
template <class Make> void Say(trace::DriverTrace& T, Make&& M) noexcept {
  // The line is built inside the try as well as written there, so a failure while wording it is
  // dropped in the same way.
  try {
    T.Line(M());
  } catch (...) {
  }
}

} // namespace

TTracedDriver::TTracedDriver(void* AppHandle, PortDispatcher* Dispatcher, TMenuInstaller* MenuInstaller,
                             const trace::Settings& Settings, trace::DriverTrace::Clock Time)
    : TVM30Driver(AppHandle, Dispatcher, MenuInstaller) {
  trace::DriverTrace::Driver of;
  of.Replies = [this](uint8_t Ch) { return OwnReplySnapshot(Ch); };
  // StateOf leads back into the trace, as it reads Trace->LineAnswer. While Trace is still null it
  // leaves the line answer out.
  of.State = [this](uint8_t Ch) { return StateOf(Ch); };
  of.Modes = [this] {
    std::vector<int32_t> modes;
    // Channels count from 1 and the list from 0: channel 1 lands at index 0, channel 32 at index
    // 31.
    for (int ch = kFirstChannel; ch <= kLastChannel; ++ch) modes.push_back(Mode[ch].Get());
    return modes;
  };
  // Dispatcher is dereferenced here and so must not be null, though the base constructor only
  // stores the pointer.
  Trace = std::make_unique<trace::DriverTrace>(Settings, *Dispatcher, std::move(of), std::move(Time));
  // Replaces the dispatcher that the base constructor stored. That constructor exchanges nothing,
  // so no traffic has gone past the trace by now.
  Port = &Trace->Port();
  // Without its heading the trace still works, so a failure here must not undo the construction.
  try {
    Trace->Head(cp1251::ToUtf8(messages::kProtocolName.view()) + " " + VESK_VERSION_STRING, plat::ThisModuleFileName());
  } catch (...) {
  }
}

// The closing commands that the plain driver's destructor sends follow this line.
TTracedDriver::~TTracedDriver() { Trace->Released(); }

// The return type is deduced, so this definition has to stand above the overrides that call it.
// Describe runs only after Run has returned normally; that is why describers may read output
// parameters, which a raised error can leave unwritten.
template <class Run, class Describe>
auto TTracedDriver::Traced(const char* Op, int64_t Ch, std::vector<std::string> Args, Run&& R, Describe&& D) {
  // Depth 0 is the host's own call. When the host calls SetPrice, that runs at 0 and the Reset and
  // Stop it makes run at 1; only the call at 0 opens and closes the block.
  const int depth = trace::DriverTrace::Enter();
  // The host's call: its lines are one block, written (or counted) when it ends.
  if (depth == 0) Trace->Begin(Ch);
  // Declared outside the try, so its destructor runs after the return or raised line has been
  // written, on both ways out.
  struct Leave {
    trace::DriverTrace& T;
    bool Host;
    ~Leave() {
      if (Host) T.End();
      trace::DriverTrace::Leave();
    }
  } leave{*Trace, depth == 0};
  const trace::Caller who{depth, Ch};
  // Written before the operation runs, so nested calls and exchanges appear between this line and
  // the outcome.
  Say(*Trace, [&] { return trace::CallLine(who, Op, Args); });
  try {
    // A void result cannot be kept in a variable, so this branch calls the describer with no
    // argument.
    if constexpr (std::is_void_v<decltype(R())>) {
      R();
      Say(*Trace, [&] { return trace::ReturnLine(who, Op, D()); });
    } else {
      auto result = R();
      Say(*Trace, [&] { return trace::ReturnLine(who, Op, D(result)); });
      return result;
    }
  } catch (const std::exception& e) {
    Say(*Trace, [&] {
      // The driver's own exceptions carry their text in code page 1251, which is converted; for
      // others what() is taken as it stands.
      const auto* own = dynamic_cast<const Exception*>(&e);
      return trace::RaisedLine(who, Op, ClassOf(e), own ? cp1251::ToUtf8(own->Message) : std::string(e.what()));
    });
    // A bare throw passes on the same object, so the host still catches the original class;
    // throwing e would slice it to std::exception.
    throw;
  } catch (...) {
    Say(*Trace, [&] { return trace::RaisedLine(who, Op, "unknown", ""); });
    throw;
  }
}

namespace {
constexpr int64_t kNoChannel = -1;
auto Nothing = [] { return std::string(); };
std::string Is(const std::string& V) { return "= " + V; }
} // namespace

// The base always raises EAbstractError, so the outcome is a raised line, never a return line.
void TTracedDriver::Abstract0() {
  Traced(
      "Abstract0", kNoChannel, {}, [&] { TVM30Driver::Abstract0(); }, Nothing);
}

// Result is a length byte followed by the text, with no terminator. The base writes 24 and then 24
// characters, so the host's buffer needs 25 bytes and the view spans bytes 1 to 24.
void TTracedDriver::GetProtocolName(uint8_t* Result) {
  Traced(
      "GetProtocolName", kNoChannel, {}, [&] { TVM30Driver::GetProtocolName(Result); },
      [&] { return Is(cp1251::ToUtf8(std::string_view(reinterpret_cast<const char*>(Result + 1), Result[0]))); });
}

void TTracedDriver::SetLinkState(uint8_t Ch, uint8_t State) {
  Traced(
      "SetLinkState", Ch, {N(Ch), N(State)}, [&] { TVM30Driver::SetLinkState(Ch, State); }, Nothing);
}

uint8_t TTracedDriver::GetLinkState(uint8_t Ch) {
  return Traced(
      "GetLinkState", Ch, {N(Ch)}, [&] { return TVM30Driver::GetLinkState(Ch); }, [](uint8_t R) { return Is(N(R)); });
}

bool TTracedDriver::Stop(int32_t Ch, int32_t Sub, int32_t A3) {
  return Traced(
      "Stop", Ch, {N(Ch), N(Sub), N(A3)}, [&] { return TVM30Driver::Stop(Ch, Sub, A3); },
      [](bool R) { return Is(Flag(R)); });
}

bool TTracedDriver::QueryOption(int32_t A1) {
  return Traced(
      "QueryOption", kNoChannel, {N(A1)}, [&] { return TVM30Driver::QueryOption(A1); },
      [](bool R) { return Is(Flag(R)); });
}

void TTracedDriver::GetFilling(int32_t Ch, int32_t A2, double* VolumeOut, double* MoneyOut) {
  Traced(
      "GetFilling", Ch, {N(Ch), N(A2)}, [&] { TVM30Driver::GetFilling(Ch, A2, VolumeOut, MoneyOut); },
      [&] { return "volume=" + Figure(*VolumeOut) + " money=" + Figure(*MoneyOut); });
}

// The closing lines of this block include two nested Resets, one before the counter is read and
// one after. The second figure is 0 whenever the base returns normally.
void TTracedDriver::ReadTotalizer(int32_t Ch, int32_t Sub, int32_t A3, double* Total, double* Second, int32_t A6,
                                  int32_t A7) {
  Traced(
      "ReadTotalizer", Ch, {N(Ch), N(Sub), N(A3), N(A6), N(A7)},
      [&] { TVM30Driver::ReadTotalizer(Ch, Sub, A3, Total, Second, A6, A7); },
      [&] { return "total=" + Figure(*Total) + " second=" + Figure(*Second); });
}

void TTracedDriver::Reserved8(int32_t A1, int32_t A2, int32_t A3, int32_t A4, int32_t A5, int32_t A6, int32_t A7) {
  Traced(
      "Reserved8", kNoChannel, {N(A1), N(A2), N(A3), N(A4), N(A5), N(A6), N(A7)},
      [&] { TVM30Driver::Reserved8(A1, A2, A3, A4, A5, A6, A7); }, Nothing);
}

// Each call moves the stored average, so the base runs once and the trace words its result. With
// an average of 0 and a volume of 10.00 the first call gives 5.00, the next 7.50.
double TTracedDriver::GetAveragedFilling(int32_t Ch, int32_t A2, double* MoneyOut) {
  return Traced(
      "GetAveragedFilling", Ch, {N(Ch), N(A2)}, [&] { return TVM30Driver::GetAveragedFilling(Ch, A2, MoneyOut); },
      [&](const double& R) { return Is(Figure(R)) + " money=" + Figure(*MoneyOut); });
}

uint16_t TTracedDriver::GetStatusWord(uint8_t Ch, uint8_t Sub) {
  return Traced(
      "GetStatusWord", Ch, {N(Ch), N(Sub)}, [&] { return TVM30Driver::GetStatusWord(Ch, Sub); },
      [](uint16_t R) {
        // The low byte is the status and the high byte the trailer: status 0x02 with trailer 0x31
        // prints as 0x3102.
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(R));
        return Is(buf);
      });
}

// A price that cannot be encoded is refused before the nested Reset, so its block holds no nested
// call.
void TTracedDriver::SetPrice(int32_t Ch, int32_t Sub, int32_t A3, int32_t A4, int32_t A5, double PriceValue) {
  Traced(
      "SetPrice", Ch, {N(Ch), N(Sub), N(A3), N(A4), N(A5), Figure(PriceValue)},
      [&] { TVM30Driver::SetPrice(Ch, Sub, A3, A4, A5, PriceValue); }, Nothing);
}

void TTracedDriver::Reserved12(int32_t A1, int32_t A2, int32_t A3) {
  Traced(
      "Reserved12", kNoChannel, {N(A1), N(A2), N(A3)}, [&] { TVM30Driver::Reserved12(A1, A2, A3); }, Nothing);
}

void TTracedDriver::PresetVolume(int32_t Ch, int32_t Sub, int32_t A3, int32_t A4, double Value) {
  Traced(
      "PresetVolume", Ch, {N(Ch), N(Sub), N(A3), N(A4), Figure(Value)},
      [&] { TVM30Driver::PresetVolume(Ch, Sub, A3, A4, Value); }, Nothing);
}

void TTracedDriver::PresetMoney(int32_t Ch, int32_t Sub, int32_t A3, int32_t A4, double Value) {
  Traced(
      "PresetMoney", Ch, {N(Ch), N(Sub), N(A3), N(A4), Figure(Value)},
      [&] { TVM30Driver::PresetMoney(Ch, Sub, A3, A4, Value); }, Nothing);
}

void TTracedDriver::Start(int32_t Ch, int32_t Sub, int32_t A3) {
  Traced(
      "Start", Ch, {N(Ch), N(Sub), N(A3)}, [&] { TVM30Driver::Start(Ch, Sub, A3); }, Nothing);
}

// A nested Reset shows up only for a channel that is not marked as started; for a started one the
// base returns before sending the mode.
void TTracedDriver::AttachChannel(uint8_t Ch) {
  Traced(
      "AttachChannel", Ch, {N(Ch)}, [&] { TVM30Driver::AttachChannel(Ch); }, Nothing);
}

int32_t TTracedDriver::Reserved17(int32_t A1, int32_t A2, int32_t A3) {
  return Traced(
      "Reserved17", kNoChannel, {N(A1), N(A2), N(A3)}, [&] { return TVM30Driver::Reserved17(A1, A2, A3); },
      [](int32_t R) { return Is(N(R)); });
}

// The base ignores codes other than the mode setting and swallows a failed file write, so a normal
// return line proves neither that a mode was sent nor that it was saved.
void TTracedDriver::SetSetting(int32_t Ch, int32_t A2, int32_t Code, int32_t Value) {
  Traced(
      "SetSetting", Ch, {N(Ch), N(A2), N(Code), N(Value)}, [&] { TVM30Driver::SetSetting(Ch, A2, Code, Value); },
      Nothing);
}

void TTracedDriver::StartEx(int32_t Ch, int32_t Sub, int32_t A3, int32_t A4) {
  Traced(
      "StartEx", Ch, {N(Ch), N(Sub), N(A3), N(A4)}, [&] { TVM30Driver::StartEx(Ch, Sub, A3, A4); }, Nothing);
}

// Value is read only on true, because the base leaves it untouched for a kind it does not know:
// kind 7 gives "= 1 value=100", kind 9 just "= 0".
bool TTracedDriver::GetCapability(int32_t Kind, int32_t* Value) {
  return Traced(
      "GetCapability", kNoChannel, {N(Kind)}, [&] { return TVM30Driver::GetCapability(Kind, Value); },
      [&](bool R) { return Is(Flag(R)) + (R ? " value=" + N(*Value) : std::string()); });
}

void TTracedDriver::GetShortStatus(uint8_t Ch, uint8_t Sub, uint8_t A3, ShortStatus* Result) {
  Traced(
      "GetShortStatus", Ch, {N(Ch), N(Sub), N(A3)}, [&] { TVM30Driver::GetShortStatus(Ch, Sub, A3, Result); },
      [&] {
        return "status=" + Hex2(Result->StatusCode) + " trailer=" + Hex2(Result->TrailerCode) +
               " low=" + N(Result->StatusLowBits);
      });
}

// The base passes the low byte of A4 on to Stop, so an A4 of 257 appears as 1 in the nested line.
bool TTracedDriver::StopEx(int32_t Ch, int32_t Sub, int32_t A3, int32_t A4) {
  return Traced(
      "StopEx", Ch, {N(Ch), N(Sub), N(A3), N(A4)}, [&] { return TVM30Driver::StopEx(Ch, Sub, A3, A4); },
      [](bool R) { return Is(Flag(R)); });
}

void TTracedDriver::Reset(int32_t Ch, int32_t Sub, int32_t A3, uint8_t StopFirst) {
  Traced(
      "Reset", Ch, {N(Ch), N(Sub), N(A3), N(StopFirst)}, [&] { TVM30Driver::Reset(Ch, Sub, A3, StopFirst); }, Nothing);
}

void TTracedDriver::InstallMenu(TMenuItem* Root, MenuItemFactory Create) {
  Traced(
      "InstallMenu", kNoChannel, {}, [&] { TVM30Driver::InstallMenu(Root, Create); }, Nothing);
}

// The base swallows errors: a failed Reset is seen as a raised line at the deeper level, while
// this operation still ends with a return line. ClearMode behaves alike.
void TTracedDriver::RestoreMode(int32_t Ch, int32_t A2) {
  Traced(
      "RestoreMode", Ch, {N(Ch), N(A2)}, [&] { TVM30Driver::RestoreMode(Ch, A2); }, Nothing);
}

void TTracedDriver::ClearMode(int32_t Ch, int32_t A2) {
  Traced(
      "ClearMode", Ch, {N(Ch), N(A2)}, [&] { TVM30Driver::ClearMode(Ch, A2); }, Nothing);
}

void TTracedDriver::GetStatus(uint8_t Ch, uint8_t Sub, int32_t A3, DispenserStatus* Result) {
  Traced(
      "GetStatus", Ch, {N(Ch), N(Sub), N(A3)},
      [&] {
        // The poll line is made inside the run, not by the describer: it follows any reset the
        // poll made, precedes the return line, and is absent when the poll raises.
        TVM30Driver::GetStatus(Ch, Sub, A3, Result);
        // The channel is valid once the poll has returned.
        Say(*Trace, [&] {
          return trace::PollLine(Ch, Result->StatusCode, Result->TrailerCode, Result->ReportedLimit, Volume[Ch].Get(),
                                 Money[Ch].Get());
        });
      },
      Nothing);
}

void TTracedDriver::Reserved28(int32_t A1, int32_t A2, int32_t A3, int32_t A4, int32_t A5) {
  Traced(
      "Reserved28", kNoChannel, {N(A1), N(A2), N(A3), N(A4), N(A5)},
      [&] { TVM30Driver::Reserved28(A1, A2, A3, A4, A5); }, Nothing);
}

// A channel starts at -1, which is what is returned until a reply has carried an auxiliary value.
double TTracedDriver::GetAuxReading(uint8_t Ch, int32_t A2, int32_t A3) {
  return Traced(
      "GetAuxReading", Ch, {N(Ch), N(A2), N(A3)}, [&] { return TVM30Driver::GetAuxReading(Ch, A2, A3); },
      [](const double& R) { return Is(Figure(R)); });
}

// Static, since NewDriver needs the answer before a driver exists. Building the file's path is
// inside the try too, so a failure there also gives default settings.
trace::Settings TTracedDriver::SettingsNow() {
  try {
    return trace::ReadSettings(plat::TIniFile(ConfigFileName()));
  } catch (...) {
    return {}; // no settings to be had: no trace
  }
}

namespace vesk {

// Settings are read anew for each driver, so switching the trace on affects only drivers made
// afterwards. The caller owns the result.
TVM30Driver* NewDriver(void* AppHandle, PortDispatcher* Dispatcher, TMenuInstaller* Menu) {
  const trace::Settings settings = TTracedDriver::SettingsNow();
  if (!settings.On()) return new TVM30Driver(AppHandle, Dispatcher, Menu);
  return new TTracedDriver(AppHandle, Dispatcher, Menu, settings);
}

} // namespace vesk
