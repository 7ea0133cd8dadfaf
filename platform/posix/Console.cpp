#include "platform/Console.h"

namespace plat {
void UseUtf8Console() {}
} // namespace plat
