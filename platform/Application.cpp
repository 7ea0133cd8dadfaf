#include "platform/Application.h"

namespace plat {
TApplication Application;
} // namespace plat
