// The C interface from several host threads at once, one channel each, on the simulated
// forecourt: the bridge's handlers stay per channel, and every thread reads its own last error
// while the others succeed or fail around it.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/capi/support/CapiTest.h"
#include "tests/capi/support/SimPort.h"
#include "vesk/veskc.h"

namespace {

using capitest::LastError;

class CapiThreads : public capitest::CapiTest {};

TEST_F(CapiThreads, ChannelsOnTheirOwnThreadsWithTheirOwnErrors) {
  constexpr int kChannels = 4;
  constexpr int kPolls = 50;
  simport* sim = simport_create(0);
  vesk_port port;
  simport_port(sim, &port);
  vesk_driver* driver = nullptr;
  ASSERT_EQ(vesk_create(&port, nullptr, &driver), VESK_OK);
  simport_bind(sim, driver);

  // Channel 4 gets no answer to every second poll; the others always do.
  std::vector<std::string> failures(kChannels + 1);
  std::vector<std::thread> threads;
  for (int ch = 1; ch <= kChannels; ++ch) {
    threads.emplace_back([&, ch] {
      std::string& failed = failures[static_cast<std::size_t>(ch)];
      auto expect = [&](int32_t Got, int32_t Want, const std::string& Message, int Poll) {
        const std::string message = LastError();
        if (Got != Want || message != Message)
          failed += "poll " + std::to_string(Poll) + ": " + std::to_string(Got) + " \"" + message + "\"; ";
      };
      expect(vesk_attach_channel(driver, static_cast<uint8_t>(ch)), VESK_OK, "", -1);
      for (int i = 0; i < kPolls; ++i) {
        const bool fails = ch == kChannels && i % 2 == 1;
        if (fails) simport_inject(sim, ch, SIMPORT_NO_REPLY, 1, 0);
        vesk_dispenser_status st{};
        expect(vesk_get_status(driver, static_cast<uint8_t>(ch), 0, 0, &st), fails ? VESK_E_SERIAL : VESK_OK,
               fails ? "Can't GetSost" : "", i);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int ch = 1; ch <= kChannels; ++ch) EXPECT_EQ(failures[static_cast<std::size_t>(ch)], "") << "channel " << ch;

  EXPECT_EQ(vesk_release(driver), VESK_OK);
  simport_destroy(sim);
}

} // namespace
