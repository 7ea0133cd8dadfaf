// The operating modes of a dispenser and the setting that programs them, shared by the driver
// table (SetSetting) and the programming dialog.
#pragma once

#include <cstdint>

namespace modes {

// SetSetting's code for the operating mode; every other code is ignored.
constexpr int32_t kModeSetting = 111;

// The three modes with a command byte; any other value is stored but sends no mode byte.
constexpr int32_t kKeysDisabled = 0; // the dispenser's own keys do nothing
constexpr int32_t kKeysEnabled = 1;
constexpr int32_t kResetLocked = 2; // the dispenser's reset key is locked; the default

} // namespace modes
