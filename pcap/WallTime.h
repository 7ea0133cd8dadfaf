// A wall-clock time as vesk-pcap's options take it: ISO 8601 with the seconds, in UTC
// ("2026-12-19T14:30:00Z", the milliseconds optional: "...:00.250Z") or at an offset from UTC, as
// the station's clocks show it ("2026-12-19T17:30:00+03:00").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pcap {

// Microseconds since 1970-01-01 UTC; false for anything else.
bool ReadWallTime(std::string_view Text, int64_t& UtcUs);
// Microseconds since 1970-01-01 UTC as ISO 8601 in UTC, as the capture's comments and summary
// show them.
std::string WallText(int64_t UtcUs);

} // namespace pcap
