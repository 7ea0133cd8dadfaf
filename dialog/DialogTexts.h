// The texts of the menu item and the programming dialog, as Windows-1251 bytes.
#pragma once

#include "platform/Cp1251.h"

namespace dialog::texts {

// The host's dispenser menu, matched byte for byte.
inline constexpr auto kDispenserMenu = cp1251::Text("&ТРК");
// Caption and hint of the item added under it.
inline constexpr auto kMenuItem = cp1251::Text("Программирование параметров VESK-01");

inline constexpr auto kFormCaption = cp1251::Text("Программирование настроек на VESK-01");
inline constexpr auto kButton1 = cp1251::Text("Включить кнопки на ТРК");
inline constexpr auto kButton2 = cp1251::Text("Выключить кнопки на ТРК");
inline constexpr auto kButton3 = cp1251::Text("Заблокировать СБРОС на ТРК");
inline constexpr auto kLabel9 = cp1251::Text("Com-порт БС");
inline constexpr auto kClose = cp1251::Text("Закрыть");
inline constexpr auto kFontName = cp1251::Text("MS Sans Serif");

// Where the dialog keeps its channel number: key "Port_Value" of this section.
inline constexpr auto kStateFile = cp1251::Text("Cnf.ini");
inline constexpr auto kStateSection = cp1251::Text("VESK01");
inline constexpr auto kStoredPort = cp1251::Text("Port.Value");

} // namespace dialog::texts
