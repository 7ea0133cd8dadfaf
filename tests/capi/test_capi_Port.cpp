// The C host's dispatcher as the driver sees it through the bridge: which callbacks an operation
// calls, in which order and with what, and how a callback that fails (answers non-zero) ends
// the operation, as the dispatcher contract has it for a slot that raises.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "portkit/ExchangeTrace.h"
#include "sim/Replies.h"
#include "tests/capi/support/CapiTest.h"
#include "vesk/veskc.h"

namespace {

using capitest::LastError;
using Bytes = std::vector<uint8_t>;
using Calls = std::vector<std::string>;

// Each test scripts a ScriptPort, makes vesk_ calls, and compares three things: the result code,
// the last error, and the list of callbacks seen. The driver reaches the script through the user
// pointer of the vesk_port, so a ScriptPort has to stay at its address until its driver is
// released. The fixture creates one driver on its own Script for each test; some tests add a
// second driver and release it themselves. Answers are set before the call they are meant for, and
// Take empties the list so that the next comparison starts afresh.
constexpr uint8_t kCh = 3;
// The default reply: with it and the zero answers a poll succeeds and reports status code 0xC0.
const Bytes kIdle = sim::wire::AuxReply11(sim::wire::kStateIdle, 745, 1, kCh);

// A port whose callbacks note each call and answer as the test says.
struct ScriptPort {
  int32_t ExchangeResult = 0;
  Bytes Reply = kIdle; // what a read places
  int32_t LinkAnswer = 0;
  int32_t ErrorAnswer = 0;
  // Non-zero by default, so that a failing callback stays a failure; a test sets 0 to have the
  // driver take it as a success.
  int32_t ErrorCode = 7;
  int32_t ReplyStateAnswer = 0;
  int32_t ConfigureAnswer = 0;
  std::string Raise; // the callback that throws instead of answering, as a C++ host's might
  Calls Seen;

  static ScriptPort& Of(void* User) { return *static_cast<ScriptPort*>(User); }
  // The line is recorded before the throw, so a callback that raises still appears in Seen.
  void Note(const char* Callback, std::string Line) {
    Seen.push_back(std::move(Line));
    if (Raise == Callback) throw std::runtime_error("host fault");
  }

  static int32_t VESK_CALL Exchange(void* User, uint8_t Ch, uint8_t* Buffer, uint8_t SendLen, uint8_t Wait,
                                    uint8_t ReplyMax, uint8_t* ReplyLen) {
    ScriptPort& p = Of(User);
    // The command has to be noted first, because the reply below is written over it in the same
    // buffer.
    p.Seen.push_back("exchange " + std::to_string(Ch) + " [" + portkit::Hex(Buffer, SendLen) +
                     "] wait=" + std::to_string(Wait) + " max=" + std::to_string(ReplyMax));
    // ReplyMax is 0 for a command that expects no answer, and then neither the buffer nor the
    // length is touched. For a read the whole Reply is placed, so a scripted reply must be no
    // longer than ReplyMax, 255 in these tests. An empty Reply gives length 0.
    if (ReplyMax > 0) {
      std::memcpy(Buffer, p.Reply.data(), p.Reply.size());
      *ReplyLen = static_cast<uint8_t>(p.Reply.size());
    }
    return p.ExchangeResult;
  }
  // The state is set to 1 even when the answer is a failure, so a failing case turns on the answer
  // alone and not on a link reported as down.
  static int32_t VESK_CALL LinkState(void* User, uint8_t Ch, uint8_t* State) {
    Of(User).Note("link_state", "link_state " + std::to_string(Ch));
    *State = 1;
    return Of(User).LinkAnswer;
  }
  static int32_t VESK_CALL Error(void* User, uint8_t Ch, int32_t* Code) {
    Of(User).Note("error_code", "error_code " + std::to_string(Ch));
    *Code = Of(User).ErrorCode;
    return Of(User).ErrorAnswer;
  }
  // Called for a read that placed something. State is the verdict on the reply: the tests expect 1
  // for one that is taken and 3 for the four bytes that are refused.
  static int32_t VESK_CALL ReplyState(void* User, uint8_t Ch, uint8_t State) {
    Of(User).Note("reply_state", "reply_state " + std::to_string(Ch) + " " + std::to_string(State));
    return Of(User).ReplyStateAnswer;
  }
  static int32_t VESK_CALL Configure(void* User, uint8_t Ch, int32_t Kind, int32_t Params) {
    Of(User).Note("configure_line",
                  "configure_line " + std::to_string(Ch) + " " + std::to_string(Kind) + " " + std::to_string(Params));
    return Of(User).ConfigureAnswer;
  }

  // The initialiser is positional, so the callbacks must stand in the order of vesk_port's fields.
  // It stores this: resetting a script by assignment keeps the port valid, moving it to another
  // object would not.
  vesk_port Port() { return vesk_port{this, &Exchange, &LinkState, &Error, &ReplyState, &Configure}; }
  Calls Take() { return std::exchange(Seen, {}); }
};

// A read sends no bytes of its own, hence the empty brackets.
const std::string kRead = "exchange 3 [] wait=50 max=255";
const std::string kLink = "link_state 3";
const std::string kError = "error_code 3";
const std::string kLineSetup = "configure_line 3 67 16784896";

class CapiPort : public capitest::CapiTest {
protected:
  void SetUp() override {
    CapiTest::SetUp();
    const vesk_port port = Script.Port();
    // A fatal failure here keeps the test body from running with a null Driver.
    ASSERT_EQ(vesk_create(&port, nullptr, &Driver), VESK_OK);
  }
  void TearDown() override {
    // Back to the default answers first, so that a failure scripted by the test can't disturb the
    // release.
    Script = ScriptPort{};
    EXPECT_EQ(vesk_release(Driver), VESK_OK);
    CapiTest::TearDown();
  }

  int32_t Poll() {
    vesk_dispenser_status st{};
    return vesk_get_status(Driver, kCh, 0, 0, &st);
  }

  ScriptPort Script;
  vesk_driver* Driver = nullptr;
};

TEST_F(CapiPort, CallbacksInTheOrderOfTheContract) {
  struct Case {
    const char* Name;
    // Plain function pointers are enough, since the lambdas capture nothing: the channel is a
    // constant and the script or driver comes in as the argument.
    void (*Arrange)(ScriptPort&);
    int32_t (*Run)(vesk_driver*);
    int32_t Result;
    const char* Message;
    Calls Expected;
  };
  auto start = [](vesk_driver* D) { return vesk_start(D, kCh, 0, 0); };
  auto poll = [](vesk_driver* D) {
    vesk_dispenser_status st{};
    return vesk_get_status(D, kCh, 0, 0, &st);
  };
  const std::string startCmd = "exchange 3 [10] wait=0 max=0";
  // Two paths lead to failure. A non-zero exchange is a failure by itself, though link_state is
  // still asked and error_code is not. A non-zero link_state or reply_state makes the driver ask
  // error_code, whose value decides; when reply_state fails, link_state is skipped. A read of no
  // bytes never gets as far as reply_state.
  const Case cases[] = {
      {"a command", [](ScriptPort&) {}, start, VESK_OK, "", {startCmd, kLink}},
      {"a command whose exchange fails: the link state still asked",
       [](ScriptPort& P) { P.ExchangeResult = 2; },
       start,
       VESK_E_SERIAL,
       "Can't Start",
       {startCmd, kLink}},
      {"the link state fails: the error code decides",
       [](ScriptPort& P) { P.LinkAnswer = 9; },
       start,
       VESK_E_SERIAL,
       "Can't Start",
       {startCmd, kLink, kError}},
      {"an error code of 0 makes the failure a success",
       [](ScriptPort& P) {
         // The failed link state is overruled by the code 0, so the start ends as VESK_OK with an
         // empty message.
         P.LinkAnswer = 9;
         P.ErrorCode = 0;
       },
       start,
       VESK_OK,
       "",
       {startCmd, kLink, kError}},
      {"the error code fails too",
       [](ScriptPort& P) {
         // Now the 4 of error_code is reported and not the 9 of link_state, and the result is
         // VESK_E_FAILED instead of VESK_E_SERIAL, because no error code could be obtained.
         P.LinkAnswer = 9;
         P.ErrorAnswer = 4;
       },
       start,
       VESK_E_FAILED,
       "vesk_start: the port's error_code callback failed (4)",
       {startCmd, kLink, kError}},
      {"a read: the bridge hands the reply to the driver",
       [](ScriptPort&) {},
       poll,
       VESK_OK,
       "",
       {kRead, "reply_state 3 1", kLink}},
      {"a read that placed nothing",
       [](ScriptPort& P) { P.Reply = {}; },
       poll,
       VESK_E_SERIAL,
       "Can't GetSost",
       {kRead, kLink}},
      {"a read of four bytes, refused",
       [](ScriptPort& P) {
         // The exchange itself answers 0 here; it is the length of the reply that makes the poll
         // fail.
         P.Reply = {3, 0, 0, 1};
       },
       poll,
       VESK_E_SERIAL,
       "Can't GetSost",
       {kRead, "reply_state 3 3", kLink}},
      {"the reply state fails: the exchange failed",
       [](ScriptPort& P) { P.ReplyStateAnswer = 6; },
       poll,
       VESK_E_SERIAL,
       "Can't GetSost",
       {kRead, "reply_state 3 1", kError}},
      {"a reply without a usable trailer: a range error after the exchange and the hold rule's reset",
       [](ScriptPort& P) { P.Reply = sim::wire::StatusReply10(sim::wire::kStateEnded, 0, 0, 0xC0, kCh); },
       poll,
       VESK_E_RANGE,
       "Range check error",
       {kRead, "reply_state 3 1", kLink, "exchange 3 [30] wait=0 max=0", kLink}},
      {"the line setup fails: nothing is sent",
       [](ScriptPort& P) { P.ConfigureAnswer = 8; },
       [](vesk_driver* D) { return vesk_attach_channel(D, kCh); },
       VESK_E_FAILED,
       "vesk_attach_channel: the port's configure_line callback failed (8)",
       {kLineSetup}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The driver is shared by all cases, so only the script is reset; an answer left from the case
    // before would otherwise fail this one.
    Script = ScriptPort{};
    c.Arrange(Script);
    EXPECT_EQ(c.Run(Driver), c.Result);
    EXPECT_EQ(LastError(), c.Message);
    EXPECT_EQ(Script.Take(), c.Expected);
  }
}

TEST_F(CapiPort, TheBufferCarriesTheCommandAndTheReply) {
  EXPECT_EQ(vesk_preset_volume(Driver, kCh, 0, 0, 0, 20.00), VESK_OK);
  // The extra parentheses keep the macro from splitting its argument at the comma inside the
  // braces.
  EXPECT_EQ(Script.Take(), (Calls{"exchange 3 [40 03 24 05 06 07] wait=0 max=0", kLink}));
  // A 13-byte reply of a filling to 20 l, 5.25 l so far: figures decoded from the buffer.
  EXPECT_EQ(vesk_start(Driver, kCh, 0, 0), VESK_OK);
  // Volumes go into the reply in hundredths of a litre: 2000 comes back as the limit 20.0 and 525
  // as the volume 5.25.
  Script.Reply = sim::wire::StatusReply13(sim::wire::kStateFillingVolume, 2000, 0, 525, 1, kCh);
  vesk_dispenser_status st{};
  EXPECT_EQ(vesk_get_status(Driver, kCh, 0, 0, &st), VESK_OK);
  double volume = 0, money = 0;
  EXPECT_EQ(vesk_get_filling(Driver, kCh, 0, &volume, &money), VESK_OK);
  EXPECT_EQ(st.status_code, 0xD9);
  EXPECT_FLOAT_EQ(st.reported_limit, 20.0f);
  EXPECT_DOUBLE_EQ(volume, 5.25);
}

TEST_F(CapiPort, LineSetupOnTheHostsRequest) {
  EXPECT_EQ(vesk_setup_line(Driver, kCh), VESK_E_ARGUMENT) << "not attached yet";
  EXPECT_EQ(LastError(), "vesk_setup_line: channel 3 has no line setup: attach it first");
  EXPECT_EQ(Script.Take(), Calls{});

  EXPECT_EQ(vesk_attach_channel(Driver, kCh), VESK_OK);
  // Attaching makes callbacks of its own; they are dropped so that the next comparison sees the
  // line setup alone.
  Script.Take();
  EXPECT_EQ(vesk_setup_line(Driver, kCh), VESK_OK);
  EXPECT_EQ(Script.Take(), Calls{kLineSetup}) << "the line setup alone: no exchange, no reset";
  Script.ConfigureAnswer = 5;
  EXPECT_EQ(vesk_setup_line(Driver, kCh), VESK_E_FAILED);
  EXPECT_EQ(LastError(), "vesk_setup_line: the port's configure_line callback failed (5)");
}

TEST_F(CapiPort, OnlyTheExchangeIsRequired) {
  ScriptPort bare;
  // Value-initialised, so every callback but the exchange set below is null.
  vesk_port port{};
  port.user = &bare;
  port.exchange = &ScriptPort::Exchange;
  vesk_driver* driver = nullptr;
  ASSERT_EQ(vesk_create(&port, nullptr, &driver), VESK_OK);
  // With configure_line null there is nothing to call, and attaching still succeeds.
  EXPECT_EQ(vesk_attach_channel(driver, kCh), VESK_OK);
  vesk_dispenser_status st{};
  EXPECT_EQ(vesk_get_status(driver, kCh, 0, 0, &st), VESK_OK);
  EXPECT_EQ(st.status_code, 0xC0) << "the link counts as up";
  uint8_t link = 0;
  EXPECT_EQ(vesk_get_link_state(driver, kCh, &link), VESK_OK);
  EXPECT_EQ(link, 1);
  EXPECT_EQ(vesk_release(driver), VESK_OK);
}

TEST_F(CapiPort, WithoutAnErrorCodeTheFailingCallbacksAnswerIsTheResult) {
  ScriptPort script;
  vesk_port port = script.Port();
  // With no error_code to ask, nothing can turn the failure into a success, and the driver's usual
  // message is kept.
  port.error_code = nullptr;
  vesk_driver* driver = nullptr;
  ASSERT_EQ(vesk_create(&port, nullptr, &driver), VESK_OK);
  script.LinkAnswer = 9;
  EXPECT_EQ(vesk_start(driver, kCh, 0, 0), VESK_E_SERIAL);
  EXPECT_EQ(LastError(), "Can't Start");
  // Cleared so that the second failure comes from reply_state alone.
  script.LinkAnswer = 0;
  script.ReplyStateAnswer = 6;
  vesk_dispenser_status st{};
  EXPECT_EQ(vesk_get_status(driver, kCh, 0, 0, &st), VESK_E_SERIAL);
  EXPECT_EQ(LastError(), "Can't GetSost");
  script.ReplyStateAnswer = 0;
  EXPECT_EQ(vesk_release(driver), VESK_OK);
}

TEST_F(CapiPort, BadArgumentsDoNothing) {
  vesk_port port = Script.Port();
  port.exchange = nullptr;
  // A non-null marker, compared but never dereferenced. Had it started as null, a failed create
  // that wrote null would go unnoticed.
  vesk_driver* untouched = reinterpret_cast<vesk_driver*>(&port);
  EXPECT_EQ(vesk_create(&port, nullptr, &untouched), VESK_E_ARGUMENT);
  EXPECT_EQ(untouched, reinterpret_cast<vesk_driver*>(&port));
  EXPECT_EQ(vesk_create(nullptr, nullptr, &untouched), VESK_E_ARGUMENT);
  // A complete port again, so that the null driver pointer is the only thing left to refuse.
  port = Script.Port();
  EXPECT_EQ(vesk_create(&port, nullptr, nullptr), VESK_E_ARGUMENT);
  EXPECT_EQ(LastError(), "vesk_create: driver is null");

  uint16_t word = 0;
  EXPECT_EQ(vesk_get_status_word(Driver, kCh, 0, nullptr), VESK_E_ARGUMENT);
  EXPECT_EQ(vesk_get_status_word(nullptr, kCh, 0, &word), VESK_E_ARGUMENT);
  double volume = 0;
  // One valid output is not enough: the call is refused before any exchange, and the message names
  // the parameter that is null.
  EXPECT_EQ(vesk_read_totalizer(Driver, kCh, 0, 0, &volume, nullptr, 0, 0), VESK_E_ARGUMENT);
  EXPECT_EQ(LastError(), "vesk_read_totalizer: second is null");
  EXPECT_EQ(Script.Take(), Calls{}) << "no exchange for a call refused";
}

} // namespace
