// The driver's texts as the host must see them: the operator's messages of the failed operations
// and the protocol name. Spelled here on their own, deliberately apart from the driver's
// driver/Messages.h, so that a wrong text in the driver shows. The suite and the outside host
// (tests/host) both check against these.
#pragma once

#include "platform/Cp1251.h"

namespace drvtest::msg {

inline constexpr auto kCantStart = cp1251::Text("Can't Start");
inline constexpr auto kCantStop = cp1251::Text("Невозможно остановить ТРК");
inline constexpr auto kCantReset = cp1251::Text("Невозможно выполнить сброс ТРК");
inline constexpr auto kCantSetMode = cp1251::Text("Невозможно выполнить настройку ТРК");
inline constexpr auto kCantPreset = cp1251::Text("Невозможно установить предел по литрам");
inline constexpr auto kCantGetSost = cp1251::Text("Can't GetSost");
inline constexpr auto kCantReadCounter = cp1251::Text("Невозможно считать счетчик");

// What GetProtocolName hands out, without its length byte.
inline constexpr auto kProtocolName = cp1251::Text("v2.50#Протокол к VESK-01");

} // namespace drvtest::msg
