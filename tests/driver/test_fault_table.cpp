// Every dispatcher call of every operation made to fail, one at a time: the call raises, or the
// exchange returns an error code, or the exchange raises and so does the error-code query.
// The table holds each operation's exchanges with the message each raises; the calls themselves
// come from the operation's own successful run, so a call the table does not foresee fails too.
// After every failure: the operation's documented outcome (its message in Windows-1251, the
// dispatcher's own exception, or silence), every channel lock free, and the stored modes in
// memory and in the mode file as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/IniFile.h"
#include "sim/Replies.h"
#include "tests/support/DriverTest.h"

namespace {

namespace msg = drvtest::msg;
using fake::Call;

constexpr int kCh = 7;
// A mode file with the channel's mode and another channel's, so that "unchanged" means something.
const std::string kModeFile = "[VESK]\r\nMode3=1\r\nMode7=2\r\n";

using Driver = std::unique_ptr<TestDriver>;

struct OpCase {
  const char* Name;
  // The message each exchange of the successful run raises when it fails ("" where the operation
  // swallows every failure).
  std::vector<std::string_view> Messages;
  std::function<void(Driver&)> Run;
  // What reads get, if the operation reads.
  std::vector<uint8_t> ReadReply = {};
  std::function<void(TestDriver&)> Setup = nullptr;
  // The mode that a successful run stores for the channel (memory and file), if any.
  std::optional<int> StoresMode = std::nullopt;
};

bool Silent(const OpCase& C) { return !C.Messages.empty() && C.Messages.front().empty(); }

DispenserStatus gStatus;
ShortStatus gShort;
double gOut1, gOut2;

const std::vector<uint8_t> kIdleReply = sim::wire::StatusReply10(0x00, 0, 0, 0);
// A stopped dispenser with nothing dispensed: the poll resets it.
const std::vector<uint8_t> kResetsAtOnce = sim::wire::StatusReply13(0x0A, 0, 0, 0, 0);
const std::vector<uint8_t> kCounterReply = sim::wire::CounterReply(12345678);

const std::vector<OpCase> kCases = {
    {.Name = "Start", .Messages = {msg::kCantStart.view()}, .Run = [](Driver& d) { d->Start(kCh, 0, 0); }},
    {.Name = "StartEx", .Messages = {msg::kCantStart.view()}, .Run = [](Driver& d) { d->StartEx(kCh, 0, 0, 0); }},
    {.Name = "Stop", .Messages = {msg::kCantStop.view()}, .Run = [](Driver& d) { d->Stop(kCh, 0, 0); }},
    {.Name = "StopEx", .Messages = {msg::kCantStop.view()}, .Run = [](Driver& d) { d->StopEx(kCh, 0, 0, 1); }},
    {.Name = "Reset", .Messages = {msg::kCantReset.view()}, .Run = [](Driver& d) { d->Reset(kCh, 0, 0, 0); }},
    {.Name = "ResetStopFirst",
     .Messages = {msg::kCantStop.view(), msg::kCantReset.view()},
     .Run = [](Driver& d) { d->Reset(kCh, 0, 0, 1); }},
    {.Name = "PresetVolume",
     .Messages = {msg::kCantPreset.view()},
     .Run = [](Driver& d) { d->PresetVolume(kCh, 0, 0, 0, 12.34); }},
    {.Name = "PresetMoney",
     .Messages = {msg::kCantPreset.view()},
     .Run = [](Driver& d) { d->PresetMoney(kCh, 0, 0, 0, 45.60); }},
    {.Name = "SetPrice",
     .Messages = {msg::kCantReset.view(), msg::kCantGetSost.view(), msg::kCantStop.view()},
     .Run = [](Driver& d) { d->SetPrice(kCh, 0, 0, 0, 0, 45.60); }},
    {.Name = "ReadTotalizer",
     .Messages = {msg::kCantReset.view(), msg::kCantReadCounter.view(), msg::kCantReadCounter.view(),
                  msg::kCantReset.view()},
     .Run = [](Driver& d) { d->ReadTotalizer(kCh, 0, 0, &gOut1, &gOut2, 0, 0); },
     .ReadReply = kCounterReply},
    {.Name = "GetStatus",
     .Messages = {msg::kCantGetSost.view()},
     .Run = [](Driver& d) { d->GetStatus(kCh, 0, 0, &gStatus); },
     .ReadReply = kIdleReply},
    {.Name = "GetStatusAutomaticReset",
     .Messages = {msg::kCantGetSost.view(), msg::kCantReset.view()},
     .Run = [](Driver& d) { d->GetStatus(kCh, 0, 0, &gStatus); },
     .ReadReply = kResetsAtOnce},
    {.Name = "GetStatusWord",
     .Messages = {msg::kCantGetSost.view()},
     .Run = [](Driver& d) { (void)d->GetStatusWord(kCh, 0); },
     .ReadReply = kIdleReply},
    {.Name = "GetShortStatus",
     .Messages = {msg::kCantGetSost.view()},
     .Run = [](Driver& d) { d->GetShortStatus(kCh, 0, 0, &gShort); },
     .ReadReply = kIdleReply},
    {.Name = "AttachChannel",
     .Messages = {msg::kCantReset.view(), msg::kCantSetMode.view()},
     .Run = [](Driver& d) { d->AttachChannel(kCh); }},
    // A started channel only gets its line set up: the two calls before any exchange.
    {.Name = "AttachChannelStarted",
     .Messages = {},
     .Run = [](Driver& d) { d->AttachChannel(kCh); },
     .Setup = [](TestDriver& D) { D.Started[kCh].Set(true); }},
    {.Name = "SetSettingMode1",
     .Messages = {msg::kCantReset.view(), msg::kCantSetMode.view()},
     .Run = [](Driver& d) { d->SetSetting(kCh, 0, 111, 1); },
     .StoresMode = 1},
    // A mode without a command byte: only the reset goes out, and the mode is still stored.
    {.Name = "SetSettingMode5",
     .Messages = {msg::kCantReset.view()},
     .Run = [](Driver& d) { d->SetSetting(kCh, 0, 111, 5); },
     .StoresMode = 5},
    {.Name = "RestoreMode", .Messages = {"", ""}, .Run = [](Driver& d) { d->RestoreMode(kCh, 0); }},
    {.Name = "ClearMode", .Messages = {"", ""}, .Run = [](Driver& d) { d->ClearMode(kCh, 0); }},
    // Releasing the driver: mode 0 to channel 1, then to channel 3.
    {.Name = "Destructor", .Messages = {"", "", "", ""}, .Run = [](Driver& d) { d.reset(); }},
};

// How a run ended.
struct Outcome {
  enum Kind { Returned, SerialIO, Range, Other } How = Returned;
  std::string Message;
};

std::string Describe(const Outcome& O) {
  static const char* const kKinds[] = {"returned", "ESerialIO", "ERangeError", "other exception"};
  return std::string(kKinds[O.How]) + (O.Message.empty() ? "" : ": " + O.Message);
}

Outcome RunCatching(const std::function<void()>& Op) {
  try {
    Op();
  } catch (const ESerialIO& e) {
    return {Outcome::SerialIO, e.Message};
  } catch (const ERangeError& e) {
    return {Outcome::Range, e.Message};
  } catch (const std::exception& e) {
    return {Outcome::Other, e.what()};
  }
  return {};
}

// One failure to inject: the Nth call of a kind raises, or returns a value; with AlsoErrorCode
// the error-code query that follows raises as well.
struct Fault {
  Call Kind;
  int Nth;
  std::optional<int32_t> Returns;
  bool AlsoErrorCode = false;
  int Exchange; // the operation's exchange the call belongs to (-1: before any)
};

std::string Describe(const Fault& F) {
  std::string s = std::string(fake::CallName(F.Kind)) + " #" + std::to_string(F.Nth);
  if (F.Returns)
    s += " returns " + std::to_string(*F.Returns);
  else
    s += " raises";
  if (F.AlsoErrorCode) s += ", then QueryErrorCode raises";
  return s;
}

std::optional<Call> CallOf(const std::string& Line) {
  if (Line.rfind(fake::kExchangeLine, 0) == 0) return Call::Exchange;
  for (int k = 0; k < fake::kCallKinds; ++k) {
    const std::string name = fake::CallName(static_cast<Call>(k));
    if (Line.rfind(name + "(", 0) == 0) return static_cast<Call>(k);
  }
  return std::nullopt;
}

class FaultTable : public ::testing::TestWithParam<OpCase> {
protected:
  drvtest::ModeFileSandbox Box;

  // A fresh driver on a fresh dispatcher, the case's setup done and the trace cleared.
  struct Run {
    fake::Dispatcher Port;
    drvtest::RecordedPauses Pauses{Port};
    Driver D;
  };
  std::unique_ptr<Run> Prepare(const OpCase& C) {
    Box.Write(kModeFile);
    auto run = std::make_unique<Run>();
    run->Port.ErrorCode = 5;
    run->Port.TraceReplyStates = true;
    std::vector<uint8_t> reply = C.ReadReply;
    run->Port.Responder = [reply](uint8_t, uint8_t, uint8_t ReplyMax) {
      fake::Answer a;
      if (ReplyMax > 0) a.Reply = reply;
      return a;
    };
    run->D = std::make_unique<TestDriver>(nullptr, &run->Port);
    if (C.Setup) C.Setup(*run->D);
    run->Port.ClearTrace();
    return run;
  }

  static std::vector<int32_t> Modes(TestDriver& D) {
    std::vector<int32_t> modes;
    for (int ch = 1; ch <= 32; ++ch) modes.push_back(D.Mode[ch].Get());
    return modes;
  }

  // The faults of every call of the successful run.
  static std::vector<Fault> FaultsOf(const std::vector<std::string>& Trace) {
    std::vector<Fault> faults;
    int count[fake::kCallKinds] = {};
    int exchanges = 0;
    for (const std::string& line : Trace) {
      const std::optional<Call> kind = CallOf(line);
      if (!kind) continue;
      const int nth = ++count[static_cast<int>(*kind)];
      switch (*kind) {
      case Call::SetReplyHandler:
        faults.push_back({*kind, nth, std::nullopt, false, exchanges});
        break;
      case Call::Exchange:
        faults.push_back({*kind, nth, std::nullopt, false, exchanges});
        faults.push_back({*kind, nth, 7, false, exchanges});
        faults.push_back({*kind, nth, std::nullopt, true, exchanges});
        ++exchanges;
        break;
      case Call::ReportReplyState:
      case Call::QueryLinkState:
        faults.push_back({*kind, nth, std::nullopt, false, exchanges - 1});
        break;
      case Call::ConfigureLine:
      case Call::SetLineSetupHandler:
        faults.push_back({*kind, nth, std::nullopt, false, -1});
        break;
      case Call::QueryErrorCode:
        ADD_FAILURE() << "a successful run asked for an error code";
        break;
      }
    }
    return faults;
  }

  // What the host sees when this fault hits the operation.
  static Outcome Expected(const OpCase& C, const Fault& F) {
    if (Silent(C)) return {};
    if (F.AlsoErrorCode) return {Outcome::Other, "QueryErrorCode failed (injected)"};
    switch (F.Kind) {
    case Call::Exchange:
    case Call::QueryLinkState:
    case Call::ReportReplyState:
      // Caught by the exchange routine and turned into the dispatcher's error code.
      return {Outcome::SerialIO, std::string(C.Messages.at(static_cast<std::size_t>(F.Exchange)))};
    default:
      // Outside the exchange routine's guard: the dispatcher's exception passes on unchanged.
      return {Outcome::Other, std::string(fake::CallName(F.Kind)) + " failed (injected)"};
    }
  }
};

TEST_P(FaultTable, EveryCallFailingEndsAsDocumentedAndKeepsLocksAndModes) {
  const OpCase& c = GetParam();

  // The successful run: the calls to fail, and the mode it stores.
  std::vector<std::string> trace;
  {
    auto run = Prepare(c);
    const std::string fileBefore = Box.Read();
    const Outcome ok = RunCatching([&] { c.Run(run->D); });
    ASSERT_EQ(ok.How, Outcome::Returned) << Describe(ok);
    trace = run->Port.Trace();
    ASSERT_EQ(static_cast<std::size_t>(run->Port.Calls(Call::Exchange)), c.Messages.size())
        << "the table's exchanges differ from the operation's";
    ASSERT_EQ(std::count_if(trace.begin(), trace.end(),
                            [](const std::string& Line) { return CallOf(Line) == Call::Exchange; }),
              run->Port.Calls(Call::Exchange))
        << "the trace's exchange lines are not all recognised";
    if (run->D) {
      EXPECT_EQ(drvtest::HeldLocks(*run->D), "");
      const int stored = run->D->Mode[kCh].Get();
      if (c.StoresMode) {
        EXPECT_EQ(stored, *c.StoresMode);
        EXPECT_EQ(plat::TIniFile(Box.Path()).ReadInteger("VESK", "Mode7", -1), *c.StoresMode);
      } else {
        EXPECT_EQ(stored, 2);
        EXPECT_EQ(Box.Read(), fileBefore);
      }
    }
  }

  const std::vector<Fault> faults = FaultsOf(trace);
  ASSERT_FALSE(faults.empty());
  for (const Fault& f : faults) {
    SCOPED_TRACE(Describe(f));
    auto run = Prepare(c);
    const std::vector<int32_t> modesBefore = Modes(*run->D);
    const std::string fileBefore = Box.Read();
    run->Port.FailCall(f.Kind, f.Nth, f.Returns);
    if (f.AlsoErrorCode) run->Port.FailCall(Call::QueryErrorCode, 1);

    const Outcome got = RunCatching([&] { c.Run(run->D); });
    const Outcome want = Expected(c, f);
    EXPECT_EQ(got.How, want.How) << "got " << Describe(got) << ", want " << Describe(want);
    EXPECT_EQ(got.Message, want.Message);

    EXPECT_EQ(Box.Read(), fileBefore) << "the mode file changed";
    if (run->D) {
      EXPECT_EQ(drvtest::HeldLocks(*run->D), "");
      EXPECT_EQ(Modes(*run->D), modesBefore) << "a stored mode changed";
    }
    // The closing commands stop at the first failure: channel 3 hears nothing after channel 1 failed.
    if (std::string(c.Name) == "Destructor" && f.Exchange < 2) {
      for (const std::string& line : run->Port.Trace()) EXPECT_NE(line.rfind("ch03 ", 0), 0u) << line;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OpCase>& I) { return std::string(I.param.Name); });

// Input that the operation refuses with the range-check error from inside its lock (a
// sub-channel outside 0..255, a number that does not encode): the lock is free afterwards,
// nothing of the operation's own command went out, and no stored mode changed.
struct RangeCase {
  const char* Name;
  int ExchangesBefore = 0; // preliminary commands that are sent before the refusal
  std::function<void(TestDriver&)> Run;
};

TEST(FaultTableRange, RefusalsInsideTheLockLeaveItFree) {
  const RangeCase cases[] = {
      {.Name = "Start sub 256", .Run = [](TestDriver& D) { D.Start(kCh, 256, 0); }},
      {.Name = "Stop sub -1", .Run = [](TestDriver& D) { D.Stop(kCh, -1, 0); }},
      {.Name = "Reset sub 256", .Run = [](TestDriver& D) { D.Reset(kCh, 256, 0, 0); }},
      {.Name = "Reset stop first sub 256", .Run = [](TestDriver& D) { D.Reset(kCh, 256, 0, 1); }},
      {.Name = "PresetVolume -0.05", .Run = [](TestDriver& D) { D.PresetVolume(kCh, 0, 0, 0, -0.05); }},
      {.Name = "PresetMoney sub 256", .Run = [](TestDriver& D) { D.PresetMoney(kCh, 256, 0, 0, 1.0); }},
      {.Name = "SetPrice -45.60", .Run = [](TestDriver& D) { D.SetPrice(kCh, 0, 0, 0, 0, -45.60); }},
      {.Name = "SetPrice sub 256", .Run = [](TestDriver& D) { D.SetPrice(kCh, 256, 0, 0, 0, 45.60); }},
      {.Name = "ReadTotalizer sub 256",
       .Run = [](TestDriver& D) { D.ReadTotalizer(kCh, 256, 0, &gOut1, &gOut2, 0, 0); }},
      {.Name = "SetSetting value 256", .Run = [](TestDriver& D) { D.SetSetting(kCh, 0, 111, 256); }},
      {.Name = "AttachChannel mode 300",
       .Run =
           [](TestDriver& D) {
             D.Mode[kCh].Set(300);
             D.AttachChannel(kCh);
           }},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    drvtest::Stage stage;
    stage.Box.Write(kModeFile);
    fake::Dispatcher& port = stage.Port;
    TestDriver d(nullptr, &port);
    const std::string fileBefore = stage.Box.Read();
    const Outcome got = RunCatching([&] { c.Run(d); });
    EXPECT_EQ(got.How, Outcome::Range) << Describe(got);
    EXPECT_EQ(port.Calls(Call::Exchange), c.ExchangesBefore);
    EXPECT_EQ(drvtest::HeldLocks(d), "");
    EXPECT_EQ(stage.Box.Read(), fileBefore);
    EXPECT_EQ(d.Mode[kCh].Get(), std::string(c.Name).rfind("AttachChannel", 0) == 0 ? 300 : 2);
  }
}

} // namespace
