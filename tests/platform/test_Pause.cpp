// The pause hook: tests see each pause instead of waiting for it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/Pause.h"

namespace {

// The recorders are plain functions with no object to write to, hence the globals. The test clears
// them first, so a repeated run in one process starts empty.
std::vector<uint32_t> gFirst;
std::vector<uint32_t> gSecond;
void RecordFirst(uint32_t Ms) { gFirst.push_back(Ms); }
void RecordSecond(uint32_t Ms) { gSecond.push_back(Ms); }

TEST(Pause, HookRecordsInsteadOfSleepingAndSetReturnsThePreviousHook) {
  gFirst.clear();
  gSecond.clear();
  plat::PauseHook outer = plat::SetPauseHook(&RecordFirst);
  auto start = std::chrono::steady_clock::now();
  plat::Sleep(10000);
  plat::Sleep(90);
  // The pauses asked for add up to 10.09 seconds, so really sleeping would break the limit even on
  // a fast machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "the hook must not sleep";

  EXPECT_EQ(plat::SetPauseHook(&RecordSecond), &RecordFirst);
  plat::Sleep(50);
  // Puts back the hook found at the start, for the tests that follow.
  EXPECT_EQ(plat::SetPauseHook(outer), &RecordSecond);

  EXPECT_EQ(gFirst, (std::vector<uint32_t>{10000, 90}));
  EXPECT_EQ(gSecond, (std::vector<uint32_t>{50}));
}

} // namespace
