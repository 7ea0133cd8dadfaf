// A moment of the system clock broken down into the calendar's fields, in UTC and in the local
// time of the machine, safely from any thread.
#pragma once

#include <ctime>

namespace plat {

bool UtcCalendar(std::time_t At, std::tm& Fields);
bool LocalCalendar(std::time_t At, std::tm& Fields);

} // namespace plat
