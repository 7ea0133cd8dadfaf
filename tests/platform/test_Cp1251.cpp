// The driver's texts reach the host as Windows-1251 bytes: pin each one, so a change of a text,
// of the source encoding or of the conversion table shows here byte by byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "driver/Messages.h"
#include "platform/Cp1251.h"

namespace {

std::string HexOf(std::string_view Bytes) {
  std::string out;
  for (char c : Bytes) {
    char part[4];
    std::snprintf(part, sizeof part, "%s%02X", out.empty() ? "" : " ", static_cast<unsigned char>(c));
    out += part;
  }
  return out;
}

struct PinnedText {
  const char* Name;
  std::string_view Bytes; // what the driver hands out
  const char* Utf8;       // the same text as written in the source
  const char* Hex;        // its 1251 bytes, from an independent conversion
};

const PinnedText kTexts[] = {
    {.Name = "kCantStart",
     .Bytes = messages::kCantStart.view(),
     .Utf8 = "Can't Start",
     .Hex = "43 61 6E 27 74 20 53 74 61 72 74"},
    {.Name = "kCantStop",
     .Bytes = messages::kCantStop.view(),
     .Utf8 = "Невозможно остановить ТРК",
     .Hex = "CD E5 E2 EE E7 EC EE E6 ED EE 20 EE F1 F2 E0 ED EE E2 E8 F2 FC 20 D2 D0 CA"},
    {.Name = "kCantReset",
     .Bytes = messages::kCantReset.view(),
     .Utf8 = "Невозможно выполнить сброс ТРК",
     .Hex = "CD E5 E2 EE E7 EC EE E6 ED EE 20 E2 FB EF EE EB ED E8 F2 FC 20 F1 E1 F0 EE F1 20 D2 D0 CA"},
    {.Name = "kCantSetMode",
     .Bytes = messages::kCantSetMode.view(),
     .Utf8 = "Невозможно выполнить настройку ТРК",
     .Hex = "CD E5 E2 EE E7 EC EE E6 ED EE 20 E2 FB EF EE EB ED E8 F2 FC 20 ED E0 F1 F2 F0 EE E9 EA F3 20 D2 D0 CA"},
    {.Name = "kCantPreset",
     .Bytes = messages::kCantPreset.view(),
     .Utf8 = "Невозможно установить предел по литрам",
     .Hex =
         "CD E5 E2 EE E7 EC EE E6 ED EE 20 F3 F1 F2 E0 ED EE E2 E8 F2 FC 20 EF F0 E5 E4 E5 EB 20 EF EE 20 EB E8 F2 F0 "
         "E0 EC"},
    {.Name = "kCantGetSost",
     .Bytes = messages::kCantGetSost.view(),
     .Utf8 = "Can't GetSost",
     .Hex = "43 61 6E 27 74 20 47 65 74 53 6F 73 74"},
    {.Name = "kCantReadCounter",
     .Bytes = messages::kCantReadCounter.view(),
     .Utf8 = "Невозможно считать счетчик",
     .Hex = "CD E5 E2 EE E7 EC EE E6 ED EE 20 F1 F7 E8 F2 E0 F2 FC 20 F1 F7 E5 F2 F7 E8 EA"},
    {.Name = "kProtocolName",
     .Bytes = messages::kProtocolName.view(),
     .Utf8 = "v2.50#Протокол к VESK-01",
     .Hex = "76 32 2E 35 30 23 CF F0 EE F2 EE EA EE EB 20 EA 20 56 45 53 4B 2D 30 31"},
    {.Name = "kModeFile", .Bytes = messages::kModeFile.view(), .Utf8 = "\\cnf.INI", .Hex = "5C 63 6E 66 2E 49 4E 49"},
    {.Name = "kModeSection", .Bytes = messages::kModeSection.view(), .Utf8 = "VESK", .Hex = "56 45 53 4B"},
    {.Name = "kModeKey", .Bytes = messages::kModeKey.view(), .Utf8 = "Mode", .Hex = "4D 6F 64 65"},
};

TEST(Cp1251, DriverTextsHaveTheirPinnedBytesAndReadBackAsWritten) {
  for (const PinnedText& t : kTexts) {
    SCOPED_TRACE(t.Name);
    EXPECT_EQ(HexOf(t.Bytes), t.Hex);
    EXPECT_EQ(cp1251::ToUtf8(t.Bytes), t.Utf8);
  }
}

TEST(Cp1251, LiteralIsNulTerminatedAndConstant) {
  static constexpr auto kText = cp1251::Text("ТРК ok");
  static_assert(kText.view().size() == 6);
  static_assert(kText.view()[0] == '\xD2' && kText.view()[5] == 'k');
  EXPECT_EQ(kText.c_str()[6], '\0');
  EXPECT_EQ(kText.str(), std::string("\xD2\xD0\xCA ok"));
}

// Every assigned byte maps to a code point that maps back to it; the one unassigned byte, 0x98,
// reads as U+FFFD, and no code point ever produces it.
TEST(Cp1251, TableIsABijectionOnTheAssignedBytes) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    char32_t cp = cp1251::ToUnicode(static_cast<unsigned char>(b));
    if (b == 0x98) {
      EXPECT_EQ(cp, U'\uFFFD');
    } else {
      EXPECT_EQ(cp1251::FromUnicode(cp), b);
    }
  }
  EXPECT_EQ(cp1251::FromUnicode(U'\uFFFD'), -1);
  EXPECT_EQ(cp1251::FromUnicode(U'\uFFFF'), -1);
  EXPECT_EQ(cp1251::FromUnicode(U'\u00E9'), -1); // é: Latin, not in the Cyrillic page
}

TEST(Cp1251, ToUtf8EncodesOneTwoAndThreeByteCharacters) {
  EXPECT_EQ(cp1251::ToUtf8(std::string_view("A\xC0\xFF\xA8\xB8\xB9\x88", 7)), "AАяЁё№€");
  EXPECT_EQ(cp1251::ToUtf8(std::string_view("\0\x98", 2)), std::string("\0\xEF\xBF\xBD", 4));
  EXPECT_EQ(cp1251::ToUtf8(""), "");
}

} // namespace
