// An outside host: loads the shipped library at run time exactly as a fuel-station host does,
// creates drivers through the exported factories and drives them through the operation table,
// with its own scripted port dispatcher standing in for the serial line. It links nothing of
// the driver: the public headers, the platform's library loader, the test support that needs no
// driver (mode-file sandbox, pause clock, operator messages) and the loaded library.
//
// Prints one line per check and ends with "host: N passed, M failed"; the exit code is 0 only
// when every check passed.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ScriptedPort.h"
#include "platform/LibraryLoader.h"
#include "sim/Replies.h"
#include "tests/support/FpuModes.h"
#include "tests/support/Messages.h"
#include "tests/support/ModeFileSandbox.h"
#include "tests/support/PauseClock.h"
#include "vesk/VM30.h"

namespace {

using host::PortCall;
using host::ScriptedPort;
using portkit::Hex;
using Bytes = std::vector<uint8_t>;

namespace msg = drvtest::msg;

Bytes Ascii(const char* Text) { return Bytes(Text, Text + std::strlen(Text)); }
Bytes BytesOf(std::string_view Text) { return Bytes(Text.begin(), Text.end()); }

// Failures of one check, each a line of what was expected and what came.
class Check {
public:
  void Expect(bool Ok, const std::string& What) {
    if (!Ok) Failures.push_back(What);
  }
  void Equal(const std::string& Actual, const std::string& Expected, const std::string& What) {
    Expect(Actual == Expected, What + ": got \"" + Actual + "\", expected \"" + Expected + "\"");
  }
  void Near(double Actual, double Expected, const std::string& What) {
    char text[160];
    std::snprintf(text, sizeof text, "%s: got %.17g, expected %.17g", What.c_str(), Actual, Expected);
    Expect(std::fabs(Actual - Expected) < 1e-9, text);
  }
  void Fail(const std::string& What) { Failures.push_back(What); }

  std::vector<std::string> Failures;
};

struct Factories {
  GetVM30Proc GetVM30 = nullptr;
  GetDriver25Proc GetDriver25 = nullptr;
};

// A driver released with delete, as the host releases it, at the end of the scope.
class Driver {
public:
  explicit Driver(TVM30* Created) : D(Created) {}
  ~Driver() { Release(); }
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;
  TVM30* operator->() const { return D; }
  TVM30* get() const { return D; }
  void Release() {
    delete D;
    D = nullptr;
  }

private:
  TVM30* D;
};

// Every handler the driver hands over is bound to the object the factory returned, and every
// exchange follows the installation of the reply handler for its channel.
void ExpectBoundHandlers(Check& C, const ScriptedPort& Port, const TVM30* Drv) {
  const PortCall* previous = nullptr;
  for (const auto& call : Port.Calls) {
    if (call.What == PortCall::Kind::SetReplyHandler || call.What == PortCall::Kind::SetLineSetupHandler) {
      C.Expect(call.HasCode, "a handler without a routine on channel " + std::to_string(call.Ch));
      C.Expect(call.Data == Drv,
               "a handler bound to another object than the driver on channel " + std::to_string(call.Ch));
    }
    if (call.What == PortCall::Kind::Exchange)
      C.Expect(previous && previous->What == PortCall::Kind::SetReplyHandler && previous->Ch == call.Ch,
               "exchange on channel " + std::to_string(call.Ch) + " without the reply handler installed first");
    previous = &call;
  }
}

// Runs Op and expects it to raise exactly E; returns the message it carried.
template <class E> bool Raises(Check& C, const std::string& What, const std::function<void()>& Op, Bytes* Message) {
  try {
    Op();
    C.Fail(What + ": nothing raised");
  } catch (const E& e) {
    if (Message) *Message = BytesOf(e.Message);
    if (std::strcmp(e.what(), e.Message.c_str()) != 0) C.Fail(What + ": what() differs from Message");
    return true;
  } catch (const Exception& e) {
    C.Fail(What + ": raised another Exception: " + e.what());
  } catch (const std::exception& e) {
    C.Fail(What + ": raised a std::exception: " + e.what());
  } catch (...) {
    C.Fail(What + ": raised something that is not a std::exception");
  }
  return false;
}

// --- the checks -----------------------------------------------------------------------------

// The same calls on a driver from each factory give the same traffic on their own dispatchers,
// and each driver is a separate object working on its own dispatcher only.
void FactoriesGiveDistinctWorkingDrivers(const Factories& F, Check& C) {
  ScriptedPort portA, portB;
  // The arguments that the factories ignore get values a careless driver would trip over.
  Driver a(F.GetVM30(0x5A5A5A5A, nullptr, &portA));
  Driver b(F.GetDriver25(-1, nullptr, &portB, INT32_MIN, -1, 0, 12345, INT32_MAX));
  C.Expect(a.get() && b.get(), "a factory returned no driver");
  if (!a.get() || !b.get()) return;
  C.Expect(a.get() != b.get(), "both factories returned the same object");

  auto run = [](TVM30* d, ScriptedPort& port) {
    port.Reads.push_back({0, false, sim::wire::StatusReply10(0x41, 0, 0, 0x00)});
    d->Start(4, 0, 0);
    d->Stop(4, 0, 1);
    DispenserStatus s{};
    d->GetStatus(4, 0, 0, &s);
    int32_t value = -5;
    bool known = d->GetCapability(7, &value);
    return std::to_string(s.StatusCode) + "/" + std::to_string(s.StatusLowBits) + "/" + std::to_string(known) + "/" +
           std::to_string(value);
  };
  std::string resultA = run(a.get(), portA);
  std::string resultB = run(b.get(), portB);
  C.Equal(portA.Wire(), "ch04 > 10 | ch04 > 20 | ch04 < wait=50 max=255: 00 41 00 00 00 00 00 00 00 00",
          "GetVM30 driver's wire");
  C.Equal(portB.Wire(), portA.Wire(), "GetDriver25 driver's wire");
  C.Equal(resultA, "65/1/1/100", "GetVM30 driver's results (status, low bits, capability 7)");
  C.Equal(resultB, resultA, "GetDriver25 driver's results");
  ExpectBoundHandlers(C, portA, a.get());
  ExpectBoundHandlers(C, portB, b.get());
}

// Position 0 has no operation: the driver's EAbstractError crosses the boundary and is caught
// here by its type, which needs one C++ runtime shared by host and library.
void PositionZeroRaisesAbstractError(const Factories& F, Check& C) {
  ScriptedPort port;
  Driver d(F.GetVM30(0, nullptr, &port));
  Bytes message;
  if (Raises<EAbstractError>(
          C, "Abstract0()", [&] { d->Abstract0(); }, &message))
    C.Equal(Hex(message), Hex(Ascii("Abstract Error")), "EAbstractError message");
  C.Expect(port.Exchanges().empty(), "position 0 sent something");
}

// A failed exchange, whether the host's line raised or returned an error, reaches the host as
// ESerialIO with the operation's message in Windows-1251.
void FailedExchangeRaisesSerialError(const Factories& F, Check& C) {
  struct Row {
    const char* Name;
    bool Raise = false;  // the host's line raises; else Exchange returns non-zero
    bool OnRead = false; // the failing exchange is the read
    std::function<void(TVM30*)> Op;
    std::string_view Message;
  };
  const std::vector<Row> rows = {
      {.Name = "Stop", .Raise = true, .Op = [](TVM30* d) { d->Stop(3, 0, 1); }, .Message = msg::kCantStop.view()},
      {.Name = "Reset", .Op = [](TVM30* d) { d->Reset(3, 0, 1, 0); }, .Message = msg::kCantReset.view()},
      {.Name = "Start", .Op = [](TVM30* d) { d->Start(3, 0, 0); }, .Message = msg::kCantStart.view()},
      {.Name = "GetStatus",
       .Raise = true,
       .OnRead = true,
       .Op =
           [](TVM30* d) {
             DispenserStatus s{};
             d->GetStatus(3, 0, 0, &s);
           },
       .Message = msg::kCantGetSost.view()},
      {.Name = "ReadTotalizer",
       .OnRead = true,
       .Op =
           [](TVM30* d) {
             double total = 0, second = 0;
             d->ReadTotalizer(3, 0, 0, &total, &second, 0, 0);
           },
       .Message = msg::kCantReadCounter.view()},
  };
  for (const auto& row : rows) {
    ScriptedPort port;
    port.ErrorCode = 5;
    Driver d(F.GetVM30(0, nullptr, &port));
    (row.OnRead ? port.Reads : port.Commands).push_back({7, row.Raise, {}});
    Bytes message;
    if (Raises<ESerialIO>(
            C, row.Name, [&] { row.Op(d.get()); }, &message))
      C.Equal(Hex(message), Hex(BytesOf(row.Message)), std::string(row.Name) + " message");
  }
}

// A channel outside 1..32 raises ERangeError and nothing reaches the dispenser.
void ChannelOutOfRangeRaisesRangeError(const Factories& F, Check& C) {
  struct Row {
    const char* Name;
    std::function<void(TVM30*, uint8_t)> Op;
  };
  const std::vector<Row> rows = {
      {.Name = "Start", .Op = [](TVM30* d, uint8_t ch) { d->Start(ch, 0, 0); }},
      {.Name = "Stop", .Op = [](TVM30* d, uint8_t ch) { d->Stop(ch, 0, 1); }},
      {.Name = "Reset", .Op = [](TVM30* d, uint8_t ch) { d->Reset(ch, 0, 1, 1); }},
      {.Name = "SetPrice", .Op = [](TVM30* d, uint8_t ch) { d->SetPrice(ch, 0, 0, 0, 0, 45.60); }},
      {.Name = "GetStatus",
       .Op =
           [](TVM30* d, uint8_t ch) {
             DispenserStatus s{};
             d->GetStatus(ch, 0, 0, &s);
           }},
      {.Name = "GetLinkState", .Op = [](TVM30* d, uint8_t ch) { d->GetLinkState(ch); }},
      {.Name = "AttachChannel", .Op = [](TVM30* d, uint8_t ch) { d->AttachChannel(ch); }},
  };
  ScriptedPort port;
  Driver d(F.GetVM30(0, nullptr, &port));
  for (const auto& row : rows) {
    for (uint8_t ch : {uint8_t{0}, uint8_t{33}}) {
      std::string what = std::string(row.Name) + "(" + std::to_string(ch) + ")";
      Bytes message;
      if (Raises<ERangeError>(
              C, what, [&] { row.Op(d.get(), ch); }, &message))
        C.Equal(Hex(message), Hex(Ascii("Range check error")), what + " message");
    }
  }
  C.Equal(port.Wire(), "", "wire after out-of-range channels");
}

// Construction reads the stored modes: Mode5=0 is kept, Mode7=abc reads as the default 2, and
// attaching a channel sends the reset and then the stored mode's command.
void ConstructionReadsStoredModes(const Factories& F, Check& C) {
  drvtest::ModeFileSandbox file;
  const std::string modes = "[VESK]\r\nMode5=0\r\nMode7=abc\r\n";
  file.Write(modes);
  C.Expect(file.Read() == modes, "could not write " + file.Path());
  ScriptedPort port;
  Driver d(F.GetVM30(0, nullptr, &port));

  struct Row {
    uint8_t Ch;
    const char* Wire;
  };
  const Row rows[] = {{.Ch = 5, .Wire = "ch05 > 30 | ch05 > 70"},
                      {.Ch = 7, .Wire = "ch07 > 30 | ch07 > 80"},
                      {.Ch = 6, .Wire = "ch06 > 30 | ch06 > 80"}};
  for (const Row& row : rows) {
    port.Calls.clear();
    d->AttachChannel(row.Ch);
    C.Equal(port.Wire(), row.Wire, "AttachChannel(" + std::to_string(row.Ch) + ")");
    // The line is set up before anything is sent.
    const auto& calls = port.Calls;
    bool ordered = calls.size() >= 2 && calls[0].What == PortCall::Kind::SetLineSetupHandler && calls[0].Ch == row.Ch &&
                   calls[1].What == PortCall::Kind::ConfigureLine && calls[1].Ch == row.Ch && calls[1].A == 67 &&
                   calls[1].B == 0x01001E00;
    C.Expect(ordered, "AttachChannel(" + std::to_string(row.Ch) +
                          ") did not start with SetLineSetupHandler and ConfigureLine(67, 0x01001E00)");
    ExpectBoundHandlers(C, port, d.get());
  }

  // The dispatcher may set the line up again by itself, through the handler.
  LineSetupHandler h = port.LineSetup(5);
  C.Expect(h.Code != nullptr, "no line-setup handler for channel 5");
  if (h.Code) {
    port.Calls.clear();
    h.Code(h.Data, 5);
    bool one = port.Calls.size() == 1 && port.Calls[0].What == PortCall::Kind::ConfigureLine && port.Calls[0].Ch == 5 &&
               port.Calls[0].A == 67 && port.Calls[0].B == 0x01001E00;
    C.Expect(one, "the line-setup handler did not make exactly ConfigureLine(5, 67, 0x01001E00)");
  }
  d.Release(); // before the file goes back
}

// A price setting sends reset, price and stop, and takes its real pauses (at least 340 ms).
void PriceSettingWireAndPauses(const Factories& F, Check& C) {
  ScriptedPort port;
  Driver d(F.GetVM30(0, nullptr, &port));
  const drvtest::PauseClock clock(drvtest::PauseClock::Kind::Real);
  const int64_t start = clock.NowMs();
  d->SetPrice(2, 0, 0, 0, 0, 45.60);
  const int64_t took = clock.NowMs() - start;
  C.Equal(port.Wire(), "ch02 > 30 | ch02 > D0 05 64 53 42 | ch02 > 20", "SetPrice(45.60) wire");
  C.Expect(took >= 340, "SetPrice took " + std::to_string(took) + " ms, less than 340 ms of pauses");
}

// A totalizer read: reset, request, read, reset; the 8-byte reply's digits are the counter;
// the real pauses add up to at least 250 ms.
void TotalizerReadWireFigureAndPauses(const Factories& F, Check& C) {
  ScriptedPort port;
  Driver d(F.GetVM30(0, nullptr, &port));
  port.Reads.push_back({0, false, sim::wire::CounterReply(12345678, 0x02)});
  double total = -1, second = 99;
  const drvtest::PauseClock clock(drvtest::PauseClock::Kind::Real);
  const int64_t start = clock.NowMs();
  d->ReadTotalizer(2, 0, 0, &total, &second, 0, 0);
  const int64_t took = clock.NowMs() - start;
  C.Equal(port.Wire(), "ch02 > 30 | ch02 > A0 | ch02 < wait=50 max=255: 02 A0 00 00 12 34 56 78 | ch02 > 30",
          "ReadTotalizer wire");
  C.Near(total, 123456.78, "totalizer");
  C.Near(second, 0.0, "second output");
  C.Expect(took >= 250, "ReadTotalizer took " + std::to_string(took) + " ms, less than 250 ms of pauses");
  bool accepted = false;
  for (const auto& call : port.Calls)
    if (call.What == PortCall::Kind::ReportReplyState && call.Ch == 2 && call.A == 1) accepted = true;
  C.Expect(accepted, "the 8-byte reply was not reported accepted (state 1)");
}

// Polls after a price of 45.60: the record lands in the host's own buffer with only its
// defined bytes written, and the filling figures follow from the reply's digits.
void StatusPollRecordsAndFigures(const Factories& F, Check& C) {
  const Bytes reply = sim::wire::StatusReply10(0x0C, 23940, 525, 0x02); // 5.25 l
  ScriptedPort port;
  Driver d(F.GetVM30(0, nullptr, &port));
  d->SetPrice(2, 0, 0, 0, 0, 45.60);
  port.Calls.clear();

  port.Reads.push_back({0, false, reply});
  DispenserStatus record;
  static_assert(sizeof record == 32);
  std::memset(&record, 0xEE, sizeof record);
  d->GetStatus(2, 0, 0, &record);
  C.Equal(port.Wire(), "ch02 < wait=50 max=255: 00 0C 00 02 39 40 00 05 25 02", "GetStatus wire");
  ExpectBoundHandlers(C, port, d.get());

  uint8_t bytes[32];
  std::memcpy(bytes, &record, sizeof bytes);
  Bytes expected(32, 0xEE);
  expected[0] = 0xD9;                               // state 12
  expected[1] = 0x42;                               // trailer 0x02 + 0x40
  expected[14] = 1;                                 // 0xD9 AND 7
  expected[15] = 1;                                 // full record
  for (int i = 16; i < 20; ++i) expected[i] = 0x00; // ReportedLimit 0.0f
  expected[20] = 0;
  C.Equal(Hex(Bytes(bytes, bytes + 32)), Hex(expected), "DispenserStatus bytes");

  double volume = -1, money = -1;
  d->GetFilling(2, 0, &volume, &money);
  C.Near(volume, 5.25, "GetFilling volume");
  C.Near(money, 239.40, "GetFilling money");

  port.Reads.push_back({0, false, reply});
  uint16_t word = d->GetStatusWord(2, 0);
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", word);
  C.Equal(text, "0x42D9", "GetStatusWord");

  port.Reads.push_back({0, false, reply});
  ShortStatus shortRecord;
  static_assert(sizeof shortRecord == 16);
  std::memset(&shortRecord, 0xEE, sizeof shortRecord);
  d->GetShortStatus(2, 0, 0, &shortRecord);
  uint8_t shortBytes[16];
  std::memcpy(shortBytes, &shortRecord, sizeof shortBytes);
  Bytes shortExpected(16, 0xEE);
  shortExpected[0] = 0xD9;
  shortExpected[1] = 0x42;
  shortExpected[14] = 1;
  shortExpected[15] = 0;
  C.Equal(Hex(Bytes(shortBytes, shortBytes + 16)), Hex(shortExpected), "ShortStatus bytes");
}

// The protocol name is a short string of 25 bytes; nothing beyond it is written.
void ProtocolNameIsAShortString(const Factories& F, Check& C) {
  ScriptedPort port;
  Driver d(F.GetVM30(0, nullptr, &port));
  uint8_t buffer[256];
  std::memset(buffer, 0xFF, sizeof buffer);
  d->GetProtocolName(buffer);
  Bytes expected(256, 0xFF);
  expected[0] = 24;
  const Bytes name = BytesOf(msg::kProtocolName.view());
  std::copy(name.begin(), name.end(), expected.begin() + 1);
  C.Equal(Hex(Bytes(buffer, buffer + 256)), Hex(expected), "GetProtocolName buffer");
}

// Releasing the driver sends mode 0 (reset, then 0x70) to channels 1 and 3, and nothing else.
void ReleaseSendsClosingCommands(const Factories& F, Check& C) {
  ScriptedPort port;
  Driver d(F.GetVM30(0, nullptr, &port));
  d->GetLinkState(1);
  C.Equal(port.Wire(), "", "wire before the release");
  d.Release();
  C.Equal(port.Wire(), "ch01 > 30 | ch01 > 70 | ch03 > 30 | ch03 > 70", "wire of the release");
}

// A dispatcher keeps the handlers of a released driver; the library places the next driver where
// the released one was. The kept handlers must reach nothing of the new driver: not its line
// setup, and a late reply handed to the old reply handler is no reply to the new driver's poll.
void KeptHandlersReachNoLaterDriver(const Factories& F, Check& C) {
  const Bytes reply = sim::wire::StatusReply10(0x0C, 23940, 525, 0x02);
  ScriptedPort oldPort;
  Driver old(F.GetVM30(0, nullptr, &oldPort));
  old->AttachChannel(4);
  oldPort.Reads.push_back({0, false, reply});
  DispenserStatus record{};
  old->GetStatus(4, 0, 0, &record);
  const LineSetupHandler oldSetup = oldPort.LineSetup(4);
  const ReplyHandler oldReply = oldPort.ReplyHandlerOf(4);
  old.Release();

  ScriptedPort port;
  Driver fresh(F.GetVM30(0, nullptr, &port));
  C.Expect(fresh.get() == oldSetup.Data, "the new driver is not where the released one was");
  oldPort.Calls.clear();
  oldSetup.Code(oldSetup.Data, 4);
  C.Expect(oldPort.Calls.empty() && port.Calls.empty(), "the kept line-setup handler reached a dispatcher");

  port.Reads.push_back({0, false, reply});
  port.RepliesGoTo = oldReply;
  Bytes message;
  Raises<ESerialIO>(
      C, "a poll whose reply reached only the kept handler", [&] { fresh->GetStatus(4, 0, 0, &record); }, &message);
  C.Equal(Hex(message), Hex(BytesOf(msg::kCantGetSost.view())), "its message");
  double volume = -1, money = -1;
  fresh->GetFilling(4, 0, &volume, &money);
  C.Near(volume, 0, "the new driver's volume");
}

// A host that unmasks every floating-point exception, the precision exception included (x87
// control word 0x0440): the operations that compute figures, a refused one too, neither trap nor
// leave a flag pending for the host's next x87 instruction, and the figures are the usual ones.
void UnmaskedExceptionsTrapNothing(const Factories& F, Check& C) {
  ScriptedPort port;
  Driver d(F.GetVM30(0, nullptr, &port));
  port.Reads.push_back({0, false, sim::wire::StatusReply10(0x0C, 23940, 525, 0x02)});
  port.Reads.push_back({0, false, sim::wire::CounterReply(12345678, 0x02)});
  bool refused = false;
  double volume = -1, money = -1, average = -1, averageMoney = -1, total = -1, second = -1;
  drvtest::ScopedUnmaskedFpu::State left;
  {
    drvtest::ScopedUnmaskedFpu host;
    d->SetPrice(2, 0, 0, 0, 0, 45.60);
    try {
      d->PresetVolume(2, 0, 0, 0, 1234.56);
    } catch (const ERangeError&) {
      refused = true;
    }
    d->PresetVolume(2, 0, 0, 0, 20.00);
    DispenserStatus record{};
    d->GetStatus(2, 0, 0, &record);
    d->GetFilling(2, 0, &volume, &money);
    average = d->GetAveragedFilling(2, 0, &averageMoney);
    d->ReadTotalizer(2, 0, 0, &total, &second, 0, 0);
    left = drvtest::ScopedUnmaskedFpu::Left();
    volatile long double next = 1; // traps if a flag is left pending
    next = next + 1;
  }
  C.Expect(refused, "a volume preset of 1234.56 was not refused");
  C.Expect(left.ControlWord == drvtest::ScopedUnmaskedFpu::kControlWord, "the host's control word was changed");
  C.Expect(left.PendingX87() == 0, "an exception flag was left pending for the host");
  C.Near(volume, 5.25, "volume");
  C.Near(money, 239.40, "money");
  C.Near(average, 2.63, "averaged volume");
  C.Near(averageMoney, 119.93, "its money");
  C.Near(total, 123456.78, "totalizer");
}

struct Case {
  const char* Name;
  void (*Run)(const Factories&, Check&);
};

const Case kCases[] = {
    {.Name = "factories give distinct working drivers", .Run = FactoriesGiveDistinctWorkingDrivers},
    {.Name = "position 0 raises EAbstractError", .Run = PositionZeroRaisesAbstractError},
    {.Name = "a failed exchange raises ESerialIO with its message", .Run = FailedExchangeRaisesSerialError},
    {.Name = "channels 0 and 33 raise ERangeError", .Run = ChannelOutOfRangeRaisesRangeError},
    {.Name = "construction reads the stored modes", .Run = ConstructionReadsStoredModes},
    {.Name = "price setting: wire and pauses", .Run = PriceSettingWireAndPauses},
    {.Name = "totalizer read: wire, figure and pauses", .Run = TotalizerReadWireFigureAndPauses},
    {.Name = "status poll: records and figures", .Run = StatusPollRecordsAndFigures},
    {.Name = "protocol name", .Run = ProtocolNameIsAShortString},
    {.Name = "release sends the closing commands", .Run = ReleaseSendsClosingCommands},
    {.Name = "kept handlers reach no later driver at the same address", .Run = KeptHandlersReachNoLaterDriver},
    {.Name = "every floating-point exception unmasked: nothing traps", .Run = UnmaskedExceptionsTrapNothing},
};

} // namespace

int main() {
  // By its bare file name, as a host loads it: from this program's directory first.
  std::unique_ptr<plat::TLibrary> library;
  try {
    library = std::make_unique<plat::TLibrary>(plat::DriverLibraryFileName());
  } catch (const std::exception& e) {
    std::printf("host: %s\nhost: 0 passed, 1 failed\n", e.what());
    return 1;
  }
  std::printf("host: loaded %s\n", library->FileName().c_str());
  Factories factories;
  factories.GetVM30 = reinterpret_cast<GetVM30Proc>(library->Find("GetVM30"));
  factories.GetDriver25 = reinterpret_cast<GetDriver25Proc>(library->Find("GetDriver25"));
  if (!factories.GetVM30 || !factories.GetDriver25) {
    std::printf("host: the library does not export GetVM30 and GetDriver25\nhost: 0 passed, 1 failed\n");
    return 1;
  }

  int passed = 0, failed = 0;
  for (const Case& c : kCases) {
    Check check;
    try {
      c.Run(factories, check);
    } catch (const std::exception& e) {
      check.Fail(std::string("unexpected exception: ") + e.what());
    } catch (...) {
      check.Fail("unexpected exception that is not a std::exception");
    }
    std::printf("%s %s\n", check.Failures.empty() ? "PASS" : "FAIL", c.Name);
    for (const auto& f : check.Failures) std::printf("     %s\n", f.c_str());
    (check.Failures.empty() ? passed : failed)++;
  }
  std::printf("host: %d passed, %d failed\n", passed, failed);
  std::fflush(stdout);
  return failed == 0 ? 0 : 1;
}
