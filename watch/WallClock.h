// Wall-clock times as vesk-watch shows them: a trace's UTC instant to the millisecond, and the
// same in the station's local time, whose offset the trace's file header gives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace watch {

// "2026-12-19T11:32:10.123Z" or "2026-12-19T11:32:10Z": milliseconds since 1970-01-01 UTC.
bool ReadIso(std::string_view Text, int64_t& Ms);
// "+03:00", "-05:30", "+00:00": minutes east of UTC.
bool ReadZone(std::string_view Text, int& Minutes);
// "2026-12-19 14:32:10": the instant at an offset of ZoneMinutes from UTC, to the second.
std::string ClockText(int64_t Ms, int ZoneMinutes);

} // namespace watch
