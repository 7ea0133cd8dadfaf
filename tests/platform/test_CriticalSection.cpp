// The channel lock: re-entrant for its owner, exclusive against every other thread.
#include <gtest/gtest.h>

#include <thread>

#include "platform/CriticalSection.h"

namespace {

bool TryFromOtherThread(plat::TCriticalSection& Lock) {
  bool got = false;
  std::thread other([&] {
    got = Lock.TryEnter();
    if (got) Lock.Leave();
  });
  other.join();
  return got;
}

TEST(CriticalSection, OwnerEntersAgainAndOthersWaitUntilTheLastLeave) {
  plat::TCriticalSection lock;
  lock.Enter();
  ASSERT_TRUE(lock.TryEnter()); // the owner again
  {
    plat::TLockGuard nested(lock); // and a third time, through the guard
    EXPECT_FALSE(TryFromOtherThread(lock));
  }
  lock.Leave();
  EXPECT_FALSE(TryFromOtherThread(lock)) << "still held once";
  lock.Leave();
  EXPECT_TRUE(TryFromOtherThread(lock));
}

TEST(CriticalSection, GuardReleasesOnException) {
  plat::TCriticalSection lock;
  try {
    plat::TLockGuard guard(lock);
    throw 1;
  } catch (int) {
  }
  EXPECT_TRUE(TryFromOtherThread(lock));
}

} // namespace
