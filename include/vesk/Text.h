// The driver's texts are Windows-1251 bytes (messages, the protocol name, menu and dialog
// texts). Cp1251ToUtf8 turns them into UTF-8 for a host that prints or logs UTF-8.
//
//   catch (const Exception& e) { std::cerr << vesk::Cp1251ToUtf8(e.Message) << '\n'; }
#pragma once

#include <string>

namespace vesk {
namespace cp1251 {

// The code points of the bytes 0x80..0xBF (0x98 is unassigned: U+FFFD). 0x00..0x7F are ASCII and
// 0xC0..0xFF the letters U+0410..U+044F.
constexpr char32_t kHighBlock[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
};

// The code point of one Windows-1251 byte.
constexpr char32_t ToUnicode(unsigned char Byte) {
  return Byte < 0x80 ? char32_t(Byte) : Byte >= 0xC0 ? char32_t(0x0410 + (Byte - 0xC0)) : kHighBlock[Byte - 0x80];
}

} // namespace cp1251

// Windows-1251 bytes as UTF-8.
inline std::string Cp1251ToUtf8(const std::string& Text) {
  std::string out;
  out.reserve(Text.size() * 2);
  for (std::string::size_type i = 0; i < Text.size(); ++i) {
    const char32_t cp = cp1251::ToUnicode(static_cast<unsigned char>(Text[i]));
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

} // namespace vesk
