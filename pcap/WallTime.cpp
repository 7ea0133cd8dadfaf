/*
 * Converts between microseconds since 1970 and ISO 8601 text. A time with an offset is first
 * rewritten as a UTC one, so that trace::ReadIsoTime parses both forms.
 */
#include "pcap/WallTime.h"

#include <chrono>
#include <string>

#include "portkit/HexDump.h"
#include "portkit/TraceReader.h"
#include "trace/TraceInput.h"

namespace pcap {

bool ReadWallTime(std::string_view Text, int64_t& UtcUs) {
  int64_t offsetMinutes = 0;
  std::string utc(Text);
  if (!Text.empty() && Text.back() != 'Z') {
    // "+HH:MM" or "-HH:MM" at the end.
    if (Text.size() < 6) return false;
    const std::string_view zone = Text.substr(Text.size() - 6);
    portkit::LineReader r(zone.substr(1));
    long long h, m;
    if ((zone[0] != '+' && zone[0] != '-') || !r.Number(h, 2) || !r.Take(":") || !r.Number(m, 2) || !r.AtEnd() ||
        h > 23 || m > 59)
      return false;
    offsetMinutes = (zone[0] == '+' ? 1 : -1) * (h * 60 + m);
    utc = std::string(Text.substr(0, Text.size() - 6)) + "Z";
  }
  int64_t ms;
  if (!trace::ReadIsoTime(utc, ms)) return false;
  // A zone east of UTC is ahead of it, so the offset is subtracted: 17:30 at +03:00 gives 180
  // minutes and becomes 14:30 UTC.
  UtcUs = (ms - offsetMinutes * 60000) * 1000;
  return true;
}

std::string WallText(int64_t UtcUs) {
  return portkit::IsoTime(std::chrono::system_clock::time_point{
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::microseconds{UtcUs})});
}

} // namespace pcap
