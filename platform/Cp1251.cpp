/*
 * Expands Windows-1251 text to UTF-8, one code point for each input byte.
 */
#include "platform/Cp1251.h"

namespace cp1251 {

std::string ToUtf8(std::string_view text1251) {
  std::string out;
  out.reserve(text1251.size() * 2);
  for (char c : text1251) {
    char32_t cp = ToUnicode(static_cast<unsigned char>(c));
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      // Two-byte form, which Cyrillic letters take: byte 0xC6 is U+0416 and comes out as D0 96.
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

} // namespace cp1251
