// The driver's own texts, as Windows-1251 bytes.
#pragma once

#include "platform/Cp1251.h"

namespace messages {

// Operator messages of a failed exchange, one per operation.
inline constexpr auto kCantStart = cp1251::Text("Can't Start");
inline constexpr auto kCantStop = cp1251::Text("Невозможно остановить ТРК");
inline constexpr auto kCantReset = cp1251::Text("Невозможно выполнить сброс ТРК");
inline constexpr auto kCantSetMode = cp1251::Text("Невозможно выполнить настройку ТРК");
inline constexpr auto kCantPreset = cp1251::Text("Невозможно установить предел по литрам");
inline constexpr auto kCantGetSost = cp1251::Text("Can't GetSost");
inline constexpr auto kCantReadCounter = cp1251::Text("Невозможно считать счетчик");

// The protocol name, without its length byte.
inline constexpr auto kProtocolName = cp1251::Text("v2.50#Протокол к VESK-01");

// The mode file: Windows directory + "\cnf.INI", section "VESK", keys Mode1..Mode32.
inline constexpr auto kModeFile = cp1251::Text("\\cnf.INI");
inline constexpr auto kModeSection = cp1251::Text("VESK");
inline constexpr auto kModeKey = cp1251::Text("Mode");

} // namespace messages
