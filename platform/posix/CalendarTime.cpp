/*
 * Splits a time into calendar fields through the reentrant calls, which fill the caller's struct;
 * false when they fail.
 */
#include "platform/CalendarTime.h"

namespace plat {

bool UtcCalendar(std::time_t At, std::tm& Fields) { return gmtime_r(&At, &Fields) != nullptr; }
bool LocalCalendar(std::time_t At, std::tm& Fields) { return localtime_r(&At, &Fields) != nullptr; }

} // namespace plat
