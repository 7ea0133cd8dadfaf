/*
 * Turns UTC timestamps and zone offsets from text into numbers, and an instant plus an offset back
 * into a printable date and time. Both directions pass through a count of days since 1970-01-01,
 * so the two calendar helpers must stay exact inverses. The parsers set their result only when the
 * whole text is valid.
 */
#include "watch/WallClock.h"

#include <cstdio>

#include "portkit/TraceReader.h"

namespace watch {
namespace {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t Y, int64_t M, int64_t D) {
  // Years are counted from March, which puts the leap day last. 1970-01-01 becomes year 1969, day
  // 306, and ends as 719468 - 719468 = 0.
  Y -= M <= 2;
  const int64_t era = (Y >= 0 ? Y : Y - 399) / 400;
  const int64_t yoe = Y - era * 400;
  const int64_t doy = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t Z, int64_t& Y, int& M, int& D) {
  Z += 719468;
  const int64_t era = (Z >= 0 ? Z : Z - 146096) / 146097;
  const int64_t doe = Z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  D = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  M = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  Y = yoe + era * 400 + (M <= 2);
}

// Rounds down where C++ division rounds towards zero: -1 ms belongs to second -1, not 0, so times
// before 1970 keep a remainder of 0 or more.
int64_t FloorDiv(int64_t A, int64_t B) { return A / B - (A % B != 0 && (A < 0) != (B < 0)); }

} // namespace

bool ReadIso(std::string_view Text, int64_t& Ms) {
  portkit::LineReader r(Text);
  long long y, mo, d, h, mi, s, ms = 0;
  if (!r.Number(y, 4) || !r.Take("-") || !r.Number(mo, 2) || !r.Take("-") || !r.Number(d, 2) || !r.Take("T") ||
      !r.Number(h, 2) || !r.Take(":") || !r.Number(mi, 2) || !r.Take(":") || !r.Number(s, 2))
    return false;
  if (r.Take(".") && !r.Number(ms, 3)) return false;
  if (!r.Take("Z") || !r.AtEnd()) return false;
  // Second 60 admits a leap second; it yields the same instant as second 0 of the next minute.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60 || ms > 999) return false;
  Ms = ((DaysFromCivil(y, mo, d) * 24 + h) * 60 + mi) * 60000 + s * 1000 + ms;
  return true;
}

bool ReadZone(std::string_view Text, int& Minutes) {
  portkit::LineReader r(Text);
  const bool west = r.Take("-");
  if (!west && !r.Take("+")) return false;
  long long h, m;
  if (!r.Number(h, 2) || !r.Take(":") || !r.Number(m, 2) || !r.AtEnd() || h > 23 || m > 59) return false;
  // The sign covers hours and minutes alike: "-05:30" gives -330.
  Minutes = static_cast<int>((h * 60 + m) * (west ? -1 : 1));
  return true;
}

std::string ClockText(int64_t Ms, int ZoneMinutes) {
  // With Ms 0 and ZoneMinutes -330, seconds is -19800, days -1 and rest 66600: "1969-12-31
  // 18:30:00".
  const int64_t seconds = FloorDiv(Ms, 1000) + int64_t{ZoneMinutes} * 60;
  const int64_t days = FloorDiv(seconds, 86400);
  const int64_t rest = seconds - days * 86400;
  int64_t y;
  int m, d;
  CivilFromDays(days, y, m, d);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02lld:%02lld:%02lld", static_cast<long long>(y), m, d,
                static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                static_cast<long long>(rest % 60));
  return buf;
}

} // namespace watch
