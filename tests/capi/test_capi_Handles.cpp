// Driver handles that are not, or no longer, a live driver: every call answers VESK_E_ARGUMENT
// and touches nothing; a release from inside one of the driver's own callbacks is refused; a
// release from another thread waits for the calls in progress.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "capi/Handles.h"
#include "sim/Replies.h"
#include "tests/capi/support/CapiTest.h"
#include "vesk/veskc.h"

namespace {

using capitest::LastError;
using Calls = std::vector<std::string>;

constexpr uint8_t kCh = 3;

// A line on which everything works (a read gets an idle reply); each callback notes itself and
// then runs Inside with its name, on the calling thread.
struct HookPort {
  std::function<void(const std::string& Callback)> Inside = [](const std::string&) {};
  // What link_state returns. The error_code case below sets it to 9, which makes vesk_start fail
  // and the driver fetch the error code.
  int32_t LinkAnswer = 0;
  std::mutex Mutex;
  Calls Seen;

  static HookPort& Of(void* User) { return *static_cast<HookPort*>(User); }
  // The lock ends before Inside runs: a hook may call the driver, whose callbacks come back to
  // Note on the same thread, and a std::mutex locked twice by one thread would hang the test.
  void Note(std::string Line, const char* Callback) {
    {
      std::lock_guard<std::mutex> lock(Mutex);
      Seen.push_back(std::move(Line));
    }
    Inside(Callback);
  }
  // Empties the list as it hands it over, so the next Take sees just the callbacks made since.
  Calls Take() {
    std::lock_guard<std::mutex> lock(Mutex);
    return std::exchange(Seen, {});
  }

  static int32_t VESK_CALL Exchange(void* User, uint8_t Ch, uint8_t* Buffer, uint8_t SendLen, uint8_t, uint8_t ReplyMax,
                                    uint8_t* ReplyLen) {
    // Worked out before the reply is placed, because the idle reply overwrites Buffer[0]. A
    // command is noted by its first byte in decimal, as in "exchange 1 48", and an exchange that
    // sends nothing as "exchange 5 read".
    const std::string sent = SendLen > 0 ? std::to_string(Buffer[0]) : "read";
    if (ReplyMax > 0) {
      const auto idle = sim::wire::AuxReply11(sim::wire::kStateIdle, 745, 1, Ch);
      std::memcpy(Buffer, idle.data(), idle.size());
      *ReplyLen = static_cast<uint8_t>(idle.size());
    }
    // Noted once the reply is in place, so a hook runs with the exchange's result ready but the
    // driver's call still in progress.
    Of(User).Note("exchange " + std::to_string(Ch) + " " + sent, "exchange");
    return 0;
  }
  static int32_t VESK_CALL LinkState(void* User, uint8_t Ch, uint8_t* State) {
    *State = 1;
    Of(User).Note("link_state " + std::to_string(Ch), "link_state");
    return Of(User).LinkAnswer;
  }
  static int32_t VESK_CALL Error(void* User, uint8_t Ch, int32_t* Code) {
    *Code = 7;
    Of(User).Note("error_code " + std::to_string(Ch), "error_code");
    return 0;
  }
  static int32_t VESK_CALL ReplyState(void* User, uint8_t Ch, uint8_t) {
    Of(User).Note("reply_state " + std::to_string(Ch), "reply_state");
    return 0;
  }
  static int32_t VESK_CALL Configure(void* User, uint8_t Ch, int32_t, int32_t) {
    Of(User).Note("configure_line " + std::to_string(Ch), "configure_line");
    return 0;
  }
  // The port carries this object's address as user, so a HookPort has to outlive the drivers made
  // with it.
  vesk_port Port() { return vesk_port{this, &Exchange, &LinkState, &Error, &ReplyState, &Configure}; }
};

class CapiHandles : public capitest::CapiTest {
protected:
  vesk_driver* Create() {
    const vesk_port port = Port.Port();
    vesk_driver* driver = nullptr;
    // EXPECT, as an ASSERT cannot be used in a function that returns a value; a failed create is
    // reported here and the caller gets whatever driver holds, null at the start.
    EXPECT_EQ(vesk_create(&port, nullptr, &driver), VESK_OK);
    return driver;
  }
  // Creates drivers until a create is refused (2000 at most); Last is the last create's output.
  std::vector<vesk_driver*> CreateUntilRefused(vesk_driver*& Last) {
    // The cap of 2000 lies above the 1023 drivers the tests expect, so the loop normally ends on a
    // refusal, and still ends if no refusal comes.
    std::vector<vesk_driver*> alive;
    const vesk_port port = Port.Port();
    while (alive.size() < 2000 && vesk_create(&port, nullptr, &Last) == VESK_OK) alive.push_back(Last);
    return alive;
  }
  HookPort Port;
};

// Every function that takes a driver, each with outputs that must stay as they were.
struct DriverCall {
  // Also the prefix of the expected error text, so it must spell the C function's name exactly.
  const char* Name;
  std::function<int32_t(vesk_driver*)> Run;
};

// The outputs are static because the lambdas write through them after this function has returned.
// They capture nothing and share one set of outputs between all the calls.
std::vector<DriverCall> EveryDriverCall() {
  static vesk_dispenser_status status;
  static vesk_short_status shortStatus;
  static double a = 7, b = 7;
  static int32_t n = 7, k = 7;
  static uint8_t byte = 7;
  static uint16_t word = 7;
  static char text[16] = "untouched";
  static uint32_t length = 7;
  // Its callbacks are null, which would be an error of its own, yet the test expects the message
  // about the driver: the handle has to be checked before the menu.
  static vesk_menu menu{};
  return {
      {"vesk_release", [](vesk_driver* D) { return vesk_release(D); }},
      {"vesk_setup_line", [](vesk_driver* D) { return vesk_setup_line(D, kCh); }},
      {"vesk_get_protocol_name",
       [](vesk_driver* D) { return vesk_get_protocol_name(D, VESK_TEXT_UTF8, text, sizeof text, &length); }},
      {"vesk_set_link_state", [](vesk_driver* D) { return vesk_set_link_state(D, kCh, 0); }},
      {"vesk_get_link_state", [](vesk_driver* D) { return vesk_get_link_state(D, kCh, &byte); }},
      {"vesk_stop", [](vesk_driver* D) { return vesk_stop(D, kCh, 0, 0); }},
      {"vesk_query_option", [](vesk_driver* D) { return vesk_query_option(D, 0, &n); }},
      {"vesk_get_filling", [](vesk_driver* D) { return vesk_get_filling(D, kCh, 0, &a, &b); }},
      {"vesk_read_totalizer", [](vesk_driver* D) { return vesk_read_totalizer(D, kCh, 0, 0, &a, &b, 0, 0); }},
      {"vesk_get_averaged_filling", [](vesk_driver* D) { return vesk_get_averaged_filling(D, kCh, 0, &a, &b); }},
      {"vesk_get_status_word", [](vesk_driver* D) { return vesk_get_status_word(D, kCh, 0, &word); }},
      {"vesk_set_price", [](vesk_driver* D) { return vesk_set_price(D, kCh, 0, 0, 0, 0, 45.60); }},
      {"vesk_preset_volume", [](vesk_driver* D) { return vesk_preset_volume(D, kCh, 0, 0, 0, 20.00); }},
      {"vesk_preset_money", [](vesk_driver* D) { return vesk_preset_money(D, kCh, 0, 0, 0, 45.60); }},
      {"vesk_start", [](vesk_driver* D) { return vesk_start(D, kCh, 0, 0); }},
      {"vesk_attach_channel", [](vesk_driver* D) { return vesk_attach_channel(D, kCh); }},
      {"vesk_set_setting", [](vesk_driver* D) { return vesk_set_setting(D, kCh, 1, 111, 1); }},
      {"vesk_start_ex", [](vesk_driver* D) { return vesk_start_ex(D, kCh, 0, 0, 0); }},
      {"vesk_get_capability", [](vesk_driver* D) { return vesk_get_capability(D, 7, &n, &k); }},
      {"vesk_get_short_status", [](vesk_driver* D) { return vesk_get_short_status(D, kCh, 0, 0, &shortStatus); }},
      {"vesk_stop_ex", [](vesk_driver* D) { return vesk_stop_ex(D, kCh, 0, 0, 0); }},
      {"vesk_reset", [](vesk_driver* D) { return vesk_reset(D, kCh, 0, 0, 1); }},
      {"vesk_install_menu", [](vesk_driver* D) { return vesk_install_menu(D, nullptr, &menu); }},
      {"vesk_restore_mode", [](vesk_driver* D) { return vesk_restore_mode(D, kCh, 0); }},
      {"vesk_clear_mode", [](vesk_driver* D) { return vesk_clear_mode(D, kCh, 0); }},
      {"vesk_get_status", [](vesk_driver* D) { return vesk_get_status(D, kCh, 0, 0, &status); }},
      {"vesk_get_aux_reading", [](vesk_driver* D) { return vesk_get_aux_reading(D, kCh, 0, 0, &a); }},
  };
}

TEST_F(CapiHandles, EveryCallOnAHandleThatIsNoLiveDriverIsRefused) {
  vesk_driver* released = Create();
  ASSERT_EQ(vesk_release(released), VESK_OK);
  // Drops what the create and the release noted, closing commands included, so that the check
  // after the loop sees the refused calls alone.
  Port.Take();
  int local = 0;
  // One handle that was live once, one readable address that holds no driver, and two values that
  // are no usable address. The answer must therefore come from the handle's value, without reading
  // through it.
  const std::pair<const char*, vesk_driver*> handles[] = {
      {"released", released},
      {"the address of something else", reinterpret_cast<vesk_driver*>(&local)},
      {"a small number", reinterpret_cast<vesk_driver*>(std::uintptr_t{1})},
      {"all bits set", reinterpret_cast<vesk_driver*>(~std::uintptr_t{0})},
  };
  for (const auto& [what, handle] : handles) {
    for (const DriverCall& call : EveryDriverCall()) {
      SCOPED_TRACE(std::string(what) + ", " + call.Name);
      EXPECT_EQ(call.Run(handle), VESK_E_ARGUMENT);
      // The text names the function called, so an entry whose function reports under another name
      // fails here even if its code is right.
      EXPECT_EQ(LastError(), std::string(call.Name) + ": driver is not a live driver");
    }
  }
  EXPECT_EQ(Port.Take(), Calls{}) << "no callback for a refused call";
  vesk_dispenser_status st;
  // Filled with a pattern so that clearing counts as writing: a call that zeroed the output before
  // refusing would leave 0 in status_code, not 0xAA.
  std::memset(&st, 0xAA, sizeof st);
  uint8_t state = 9;
  EXPECT_EQ(vesk_get_status(released, kCh, 0, 0, &st), VESK_E_ARGUMENT);
  EXPECT_EQ(vesk_get_link_state(released, kCh, &state), VESK_E_ARGUMENT);
  EXPECT_EQ(st.status_code, 0xAA) << "nothing written";
  EXPECT_EQ(state, 9);
}

TEST_F(CapiHandles, AHandleStaysDeadWhenItsPlaceIsTakenAgain) {
  vesk_driver* first = Create();
  ASSERT_EQ(vesk_release(first), VESK_OK);
  std::vector<vesk_driver*> later;
  for (int i = 0; i < 8; ++i) later.push_back(Create());
  // One of the eight may stand in the released driver's place; its handle must differ all the
  // same, through the generation in the upper bits.
  for (vesk_driver* d : later) EXPECT_NE(d, first);
  // The dead handle must not release the place's new holder. If it did, one of the eight releases
  // below would be refused.
  EXPECT_EQ(vesk_release(first), VESK_E_ARGUMENT);
  for (vesk_driver* d : later) EXPECT_EQ(vesk_release(d), VESK_OK);
}

TEST_F(CapiHandles, AfterTheLastPlaceACreateFailsAndChangesNothing) {
  vesk_driver* made = nullptr;
  std::vector<vesk_driver*> alive = CreateUntilRefused(made);
  EXPECT_EQ(alive.size(), 1023u);
  EXPECT_EQ(LastError(), "too many drivers at once: 1023 are alive");
  // Each successful create stored its handle in made, so after the refusal it must still equal the
  // last one that succeeded.
  EXPECT_EQ(made, alive.back()) << "the output untouched";
  ASSERT_EQ(vesk_release(alive.front()), VESK_OK);
  const vesk_port port = Port.Port();
  EXPECT_EQ(vesk_create(&port, nullptr, &made), VESK_OK) << "a place is free again";
  // The new handle takes the released one's slot in the list, so the loop releases all 1023 and
  // leaves the table empty for the next test.
  alive.front() = made;
  for (vesk_driver* d : alive) EXPECT_EQ(vesk_release(d), VESK_OK);
}

// Where a handle stands in the table: its place and its generation there.
std::size_t PlaceOf(vesk_driver* D) { return (reinterpret_cast<std::uintptr_t>(D) & capi::HandleTable::kPlaces) - 1; }
uint64_t GenerationOf(vesk_driver* D) { return reinterpret_cast<std::uintptr_t>(D) >> capi::HandleTable::kPlaceBits; }

TEST_F(CapiHandles, NoHandleIsGivenOutTwiceHoweverOftenItsPlaceIsTaken) {
  // The table's seam stands for the creates and releases that would have brought the place there.
  struct Case {
    const char* Where;
    uint64_t Later; // generations on from the first handle's
  };
  // The first case puts the late driver one generation short of a full 22-bit round. From
  // generation 1 it gets 4194304 and the next one 4194305, whose low 22 bits are 1 again: kept in
  // 22 bits, it would repeat the first handle.
  const Case cases[] = {
      {"where a 22-bit generation wrapped", (uint64_t{1} << 22) - 1},
      {"at the place's last generation", capi::HandleTable::kLastGeneration},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Where);
    vesk_driver* first = Create();
    const std::size_t place = PlaceOf(first);
    ASSERT_EQ(vesk_release(first), VESK_OK);
    const uint64_t last = capi::HandleTable::kLastGeneration;
    // Compares with the distance left rather than adding first, so the sum cannot pass the last
    // generation. In the second case Later is that last generation itself, and the result is
    // clamped to it.
    const uint64_t generation = c.Later >= last - GenerationOf(first) ? last : GenerationOf(first) + c.Later;
    // From here the next create takes this place at this generation, as the two checks after it
    // confirm.
    capi::Drivers().StartNextAt(place, generation);
    vesk_driver* late = Create();
    EXPECT_EQ(PlaceOf(late), place);
    EXPECT_EQ(GenerationOf(late), generation);
    ASSERT_EQ(vesk_release(late), VESK_OK);

    capi::Drivers().StartNextAt(place, 0); // the place as that release left it
    vesk_driver* next = Create();
    EXPECT_NE(next, first);
    EXPECT_NE(next, late);
    // A place with generations left serves again; a spent one never does.
    EXPECT_EQ(PlaceOf(next) == place, generation < last);
    // Both old handles are tried while a new driver is alive, in the first case in their very
    // place, so a lookup by place alone would wrongly find it.
    for (vesk_driver* dead : {first, late}) {
      uint8_t state = 9;
      EXPECT_EQ(vesk_get_link_state(dead, kCh, &state), VESK_E_ARGUMENT);
      EXPECT_EQ(LastError(), "vesk_get_link_state: driver is not a live driver");
      EXPECT_EQ(state, 9);
    }
    EXPECT_EQ(vesk_release(next), VESK_OK);
    capi::Drivers().StartNextAt(place, 1); // taken back into use for the tests after this one
  }
}

TEST_F(CapiHandles, ASpentPlaceCountsAgainstTheDriversAlive) {
  vesk_driver* first = Create();
  const std::size_t place = PlaceOf(first);
  ASSERT_EQ(vesk_release(first), VESK_OK);
  capi::Drivers().StartNextAt(place, capi::HandleTable::kLastGeneration);
  // This create uses the place's last generation, so its release leaves the place spent. Of 1023
  // places 1022 can then hold a driver.
  ASSERT_EQ(vesk_release(Create()), VESK_OK);
  vesk_driver* made = nullptr;
  const std::vector<vesk_driver*> alive = CreateUntilRefused(made);
  EXPECT_EQ(alive.size(), 1022u);
  EXPECT_EQ(LastError(), "too many drivers at once: 1022 are alive and 1 place is spent");
  for (vesk_driver* d : alive) EXPECT_EQ(vesk_release(d), VESK_OK);
  // Puts the place back into use; left spent, it would make a later test that expects 1023 drivers
  // count 1022.
  capi::Drivers().StartNextAt(place, 1);
}

TEST_F(CapiHandles, AReleaseFromInsideTheDriversOwnCallbackIsRefused) {
  struct Case {
    const char* Callback;
    int32_t LinkAnswer;
    std::function<int32_t(vesk_driver*)> Run;
    int32_t Result; // of the call around the callback
  };
  auto poll = [](vesk_driver* D) {
    vesk_dispenser_status st{};
    return vesk_get_status(D, kCh, 0, 0, &st);
  };
  // Each case pairs a callback with a call that reaches it. A poll runs through the first three,
  // error_code takes a link_state that fails, and configure_line comes from attaching a channel.
  const Case cases[] = {
      {"exchange", 0, poll, VESK_OK},
      {"reply_state", 0, poll, VESK_OK},
      {"link_state", 0, poll, VESK_OK},
      {"error_code", 9, [](vesk_driver* D) { return vesk_start(D, kCh, 0, 0); }, VESK_E_SERIAL},
      {"configure_line", 0, [](vesk_driver* D) { return vesk_attach_channel(D, kCh); }, VESK_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Callback);
    vesk_driver* driver = Create();
    int32_t released = -1;
    std::string message;
    Port.LinkAnswer = c.LinkAnswer;
    Port.Inside = [&](const std::string& Callback) {
      // Acts once, at the first callback of the wanted name; -1 means the release has not been
      // tried yet.
      if (Callback != c.Callback || released != -1) return;
      released = vesk_release(driver);
      // Read at once, inside the callback, before the rest of the outer call can change the last
      // error.
      message = LastError();
    };
    EXPECT_EQ(c.Run(driver), c.Result);
    // Taken out before the poll and the release below, which would otherwise run it again. It also
    // refers to this round's locals, which end with the loop body.
    Port.Inside = [](const std::string&) {};
    Port.LinkAnswer = 0;
    EXPECT_EQ(released, VESK_E_ARGUMENT);
    EXPECT_EQ(message, "vesk_release: the driver is running a call on this thread, from inside which it cannot be "
                       "released: release it after that call returns");
    EXPECT_EQ(poll(driver), VESK_OK) << "the driver lives on";
    Port.Take();
    EXPECT_EQ(vesk_release(driver), VESK_OK);
    // With the poll's callbacks dropped above, these are the real release's alone: channel 1, then
    // channel 3, with two commands each and a link check after each command.
    EXPECT_EQ(Port.Take(), (Calls{"exchange 1 48", "link_state 1", "exchange 1 112", "link_state 1", "exchange 3 48",
                                  "link_state 3", "exchange 3 112", "link_state 3"}))
        << "the closing commands, once";
  }
}

TEST_F(CapiHandles, TheCallbacksMayCallTheDriverWhileItIsReleased) {
  // The closing commands' callbacks run on the releasing thread: a line setup from there still
  // works, a second release from there is refused.
  vesk_driver* driver = Create();
  ASSERT_EQ(vesk_attach_channel(driver, kCh), VESK_OK);
  std::vector<int32_t> answers;
  Port.Inside = [&](const std::string& Callback) {
    // Neither the setup nor the refused release brings an exchange of its own, or the hook would
    // call itself; the eight answers below, two for each closing exchange, show that.
    if (Callback != "exchange") return;
    answers.push_back(vesk_setup_line(driver, kCh));
    answers.push_back(vesk_release(driver));
  };
  EXPECT_EQ(vesk_release(driver), VESK_OK);
  // Removed before answers goes out of scope, since the fixture's port outlives this body.
  Port.Inside = [](const std::string&) {};
  // Four closing exchanges: mode 0 to channels 1 and 3, each a reset and the mode byte.
  EXPECT_EQ(answers, (std::vector<int32_t>{VESK_OK, VESK_E_ARGUMENT, VESK_OK, VESK_E_ARGUMENT, VESK_OK, VESK_E_ARGUMENT,
                                           VESK_OK, VESK_E_ARGUMENT}));
  EXPECT_EQ(vesk_release(driver), VESK_E_ARGUMENT);
}

TEST_F(CapiHandles, AReleaseFromAnotherThreadWaitsForTheCallInProgress) {
  vesk_driver* driver = Create();
  Port.Take();
  // The poll's exchange stops until the release has begun; everything is noted in order.
  std::atomic<bool> inExchange{false}, releasing{false}, released{false};
  std::mutex orderMutex;
  std::vector<std::string> order;
  // Called from both the polling and the releasing thread, hence the mutex.
  auto note = [&](std::string What) {
    std::lock_guard<std::mutex> lock(orderMutex);
    order.push_back(std::move(What));
  };
  Port.Inside = [&](const std::string& Callback) {
    // exchange(true) gives the old value, so the first exchange alone waits and is noted. Later
    // ones, such as the closing commands on the releasing thread, return here, which keeps order
    // at three entries.
    if (Callback != "exchange" || inExchange.exchange(true)) return;
    while (!releasing.load()) std::this_thread::yield();
    note("the poll's exchange returns");
  };
  int32_t pollResult = -1;
  std::thread poller([&] {
    vesk_dispenser_status st{};
    pollResult = vesk_get_status(driver, 5, 0, 0, &st);
    note("the poll returned");
  });
  while (!inExchange.load()) std::this_thread::yield();
  // Started once the poll is known to be inside its exchange, so the release is sure to find a
  // call in progress.
  std::thread releaser([&] {
    EXPECT_EQ(vesk_release(driver), VESK_OK);
    released = true;
    note("the release returned");
  });
  // The release has begun once new calls are refused; the poll still runs.
  int32_t answer = VESK_OK;
  // The link state is readable until the release begins, then refused. The limit on spins turns a
  // release that never begins into a failed check below instead of an endless loop.
  for (long spins = 0; spins < 100000000 && answer == VESK_OK; ++spins) {
    uint8_t state = 0;
    answer = vesk_get_link_state(driver, 5, &state);
    if (answer == VESK_OK) std::this_thread::yield();
  }
  EXPECT_EQ(answer, VESK_E_ARGUMENT);
  // Checked while the poll is still held: releasing is not set yet, so a release that had returned
  // by now could not have waited.
  EXPECT_FALSE(released.load()) << "the release did not wait for the poll";
  // Has to come before the joins, as the poll waits for it and the release waits for the poll.
  releasing = true;
  poller.join();
  releaser.join();
  EXPECT_EQ(pollResult, VESK_OK);
  ASSERT_EQ(order.size(), 3u);
  // The order of the other two entries is left open: once the poll has ended, its thread and the
  // releasing one race to note their return.
  EXPECT_EQ(order.front(), "the poll's exchange returns") << "the release returned before it";
  const Calls seen = Port.Take();
  ASSERT_FALSE(seen.empty());
  // Noted before the hook held the exchange, so it comes ahead of the link checks this thread made
  // while spinning.
  EXPECT_EQ(seen.front(), "exchange 5 read") << "the closing commands come after the poll";
  EXPECT_EQ(seen.back(), "link_state 3");
}

} // namespace
