// The times vesk-pcap's --from and --to take: UTC, or at an offset as a station's clock shows it.
#include <gtest/gtest.h>

#include "pcap/WallTime.h"

namespace {

constexpr int64_t kAt = 1797679800000000; // 2026-12-19T11:30:00Z

TEST(WallTime, UtcOrAtAnOffset) {
  struct Row {
    const char* Text;
    int64_t Us;
  };
  for (const Row& r : {Row{"2026-12-19T11:30:00Z", kAt}, Row{"2026-12-19T11:30:00.250Z", kAt + 250000},
                       Row{"2026-12-19T14:30:00+03:00", kAt}, Row{"2026-12-19T06:00:00-05:30", kAt},
                       Row{"2026-12-20T01:30:00+14:00", kAt}}) {
    int64_t us = 0;
    EXPECT_TRUE(pcap::ReadWallTime(r.Text, us)) << r.Text;
    EXPECT_EQ(us, r.Us) << r.Text;
  }
  for (const char* bad :
       {"", "2026-12-19T11:30Z", "2026-12-19T11:30:00", "2026-12-19 11:30:00Z", "2026-12-19T14:30:00+3:00",
        "2026-12-19T14:30:00+03:60", "2026-12-19T14:30:00*03:00", "2026-12-19T11:30:00+24:00", "12:00:00+03:00"}) {
    int64_t us = 0;
    EXPECT_FALSE(pcap::ReadWallTime(bad, us)) << bad;
  }
}

} // namespace
