// What most driver tests share: a driver on the recording dispatcher with its pauses recorded,
// the wire lines of the trace, the answers of a script, and checks of the channel locks.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "portkit/ExchangeTrace.h"
#include "tests/support/FakeDispatcher.h"
#include "tests/support/Messages.h"
#include "tests/support/ModeFileSandbox.h"
#include "tests/support/PauseHook.h"
#include "tests/support/TestDriver.h"

namespace drvtest {

// How an exchange ended, as its trace line says: a result other than 0, or what it raised.
struct Ending {
  int32_t Result = 0;
  bool Raised = false;
  std::optional<std::string> What;
};
inline Ending Rc(int32_t Result) { return {Result, false, std::nullopt}; }
inline Ending Raised(std::string What = fake::kExchangeFailed) { return {0, true, std::move(What)}; }

// The trace line of an exchange on Ch (second channel argument Ch too).
inline std::string ExchangeLine(int Ch, std::vector<uint8_t> Sent, uint8_t Wait, uint8_t ReplyMax,
                                std::optional<std::vector<uint8_t>> Handed, const Ending& End) {
  portkit::ExchangeLine l;
  l.Ch = l.Ch2 = static_cast<uint8_t>(Ch);
  l.Sent = std::move(Sent);
  l.Wait = Wait;
  l.ReplyMax = ReplyMax;
  l.Handed = std::move(Handed);
  l.Result = End.Result;
  l.Raised = End.Raised;
  l.What = End.What;
  return portkit::Format(l);
}
// Trace lines of a command exchange, of the driver's read (wait 50, at most 255 bytes) whose
// handler was given Reply, of a read that called no handler, and of a pause.
inline std::string Cmd(int Ch, const std::vector<uint8_t>& Bytes, const Ending& End = {}) {
  return ExchangeLine(Ch, Bytes, 0, 0, std::nullopt, End);
}
inline std::string Read(int Ch, const std::vector<uint8_t>& Reply, const Ending& End = {}) {
  return ExchangeLine(Ch, {}, 50, 255, Reply, End);
}
inline std::string ReadNothing(int Ch, const Ending& End = {}) {
  return ExchangeLine(Ch, {}, 50, 255, std::nullopt, End);
}
inline std::string Pause(int Ms) { return "Sleep(" + std::to_string(Ms) + ")"; }

using Lines = std::vector<std::string>;

// A failing exchange: a non-zero result without an exception.
inline fake::Answer Fails(int32_t Result = 1) {
  fake::Answer a;
  a.Result = Result;
  return a;
}
// A read that delivers these bytes.
inline fake::Answer Replies(std::vector<uint8_t> Bytes, uint8_t LinkState = 1) {
  fake::Answer a;
  a.Reply = std::move(Bytes);
  a.LinkState = LinkState;
  return a;
}

// A well-formed reply made deliberately odd: some of its bytes set afterwards, or its length
// changed (new bytes are 0).
inline std::vector<uint8_t> Patched(std::vector<uint8_t> Bytes,
                                    std::initializer_list<std::pair<std::size_t, uint8_t>> Set) {
  for (const auto& [at, value] : Set) Bytes.at(at) = value;
  return Bytes;
}
inline std::vector<uint8_t> Resized(std::vector<uint8_t> Bytes, std::size_t Length) {
  Bytes.resize(Length, 0);
  return Bytes;
}

// True when a thread other than the caller can take the channel's lock at once.
inline bool LockFreeElsewhere(TestDriver& D, int Ch) {
  bool taken = false;
  std::thread t([&] {
    taken = D.ChannelLock[Ch].TryEnter();
    if (taken) D.ChannelLock[Ch].Leave();
  });
  t.join();
  return taken;
}

// The channels whose lock another thread cannot take at once (none, when all are free).
inline std::string HeldLocks(TestDriver& D) {
  std::string held;
  std::thread t([&] {
    for (int ch = 1; ch <= 32; ++ch) {
      if (D.ChannelLock[ch].TryEnter())
        D.ChannelLock[ch].Leave();
      else
        held += " " + std::to_string(ch);
    }
  });
  t.join();
  return held;
}

// Every per-channel field, in readable form, to show that an operation changed nothing. Takes
// any driver, also one that a factory made (every driver is a TVM30Driver).
inline std::string Fields(TVM30& Table) {
  TVM30Driver& T = static_cast<TVM30Driver&>(Table);
  const auto& price = T.*(&TestDriver::Price);
  const auto& link = T.*(&TestDriver::LinkState);
  const auto& volume = T.*(&TestDriver::Volume);
  const auto& volumeLimit = T.*(&TestDriver::VolumeLimit);
  const auto& avg = T.*(&TestDriver::AvgVolume);
  const auto& money = T.*(&TestDriver::Money);
  const auto& moneyLimit = T.*(&TestDriver::MoneyLimit);
  const auto& hold = T.*(&TestDriver::HoldCount);
  const auto& started = T.*(&TestDriver::Started);
  const auto& mode = T.*(&TestDriver::Mode);
  const auto& aux = T.*(&TestDriver::AuxReading);
  std::string s;
  char buf[320];
  for (int ch = 1; ch <= 32; ++ch) {
    std::snprintf(
        buf, sizeof buf, "%d: P=%.17g L=%u V=%.17g VL=%.17g A=%.17g M=%.17g ML=%.17g H=%d S=%d Mo=%d X=%.17g\n", ch,
        price[ch].Get(), link[ch].Get(), volume[ch].Get(), volumeLimit[ch].Get(), avg[ch].Get(), money[ch].Get(),
        moneyLimit[ch].Get(), hold[ch].Get(), started[ch].Get() ? 1 : 0, mode[ch].Get(), aux[ch].Get());
    s += buf;
  }
  return s;
}

// The message of the ESerialIO that Op raises; a failure of the test when it raises nothing
// or something else.
inline std::string SerialIOMessage(const std::function<void()>& Op) {
  try {
    Op();
  } catch (const ESerialIO& e) {
    return e.Message;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "expected ESerialIO, got: " << e.what();
    return "<other exception>";
  }
  ADD_FAILURE() << "expected ESerialIO, nothing was raised";
  return "<nothing raised>";
}

// The driver's pauses recorded in Port's trace ("Sleep(100)") for the scope, instead of taken.
class RecordedPauses : public ScopedPauseHook {
public:
  explicit RecordedPauses(fake::Dispatcher& Port) : ScopedPauseHook([&Port](uint32_t Ms) { Port.Paused(Ms); }) {}
};

// Where a test makes its own drivers: a mode file of its own (none at first, so every mode is
// 2), a fresh recording dispatcher, and the pauses recorded in its trace. Members go in reverse
// order: the sandbox last.
struct Stage {
  ModeFileSandbox Box;
  fake::Dispatcher Port;
  RecordedPauses Pauses{Port};

  // Exchanges and pauses, in order.
  Lines Wire() const { return Port.Trace({fake::kExchangeLine, "Sleep"}); }
};

// A fresh driver on a stage of its own; the driver goes first.
struct Rig : Stage {
  TestDriver D{nullptr, &Port};
};

class DriverTest : public ::testing::Test {
protected:
  Rig R;
  ModeFileSandbox& Box = R.Box;
  fake::Dispatcher& Port = R.Port;
  TestDriver& D = R.D;

  Lines Wire() const { return R.Wire(); }
};

} // namespace drvtest
