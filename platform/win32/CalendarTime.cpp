/*
 * Splits a time into UTC or local fields; the Windows calls take the destination first.
 */
#include "platform/CalendarTime.h"

namespace plat {

bool UtcCalendar(std::time_t At, std::tm& Fields) { return gmtime_s(&Fields, &At) == 0; }
bool LocalCalendar(std::time_t At, std::tm& Fields) { return localtime_s(&Fields, &At) == 0; }

} // namespace plat
