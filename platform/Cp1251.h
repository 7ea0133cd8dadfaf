// UTF-8 source literals turned into Windows-1251 bytes at compile time, so the Russian texts
// stay readable in the source while every text at the boundary is single-byte 1251.
//
//   static constexpr auto kText = cp1251::Text("Невозможно остановить ТРК");
//   std::string s = kText.str();
//
// A character that 1251 cannot hold, or malformed UTF-8, stops the compilation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cp1251 {

// Code points of the bytes 0x80..0xBF (0x98 is unassigned and never produced).
inline constexpr char32_t kHighBlock[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0xFFFF, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
};

// The code point of one 1251 byte (U+FFFD for the unassigned 0x98).
constexpr char32_t ToUnicode(unsigned char b) {
  if (b < 0x80) return b;
  if (b >= 0xC0) return char32_t(0x0410 + (b - 0xC0));
  char32_t cp = kHighBlock[b - 0x80];
  return cp == 0xFFFF ? 0xFFFD : cp;
}

// The 1251 byte of a code point, or -1 when 1251 has none.
constexpr int FromUnicode(char32_t cp) {
  if (cp < 0x80) return int(cp);
  if (cp >= 0x0410 && cp <= 0x044F) return int(0xC0 + (cp - 0x0410));
  for (int i = 0; i < 64; ++i)
    if (kHighBlock[i] == cp && cp != 0xFFFF) return 0x80 + i; // 0xFFFF marks the unassigned byte
  return -1;
}

template <std::size_t N> struct Literal {
  char Bytes[N]{};
  std::size_t Size = 0;

  constexpr std::string_view view() const { return {Bytes, Size}; }
  std::string str() const { return std::string(Bytes, Size); }
  constexpr const char* c_str() const { return Bytes; }
};

namespace detail {
// Deliberately not constexpr: reaching it during constant evaluation is a compile error.
inline void NotRepresentableIn1251() {}
} // namespace detail

template <std::size_t N> constexpr Literal<N> Text(const char (&utf8)[N]) {
  Literal<N> out{};
  std::size_t i = 0;
  while (i + 1 < N) { // the last element is the terminating NUL
    auto b = static_cast<unsigned char>(utf8[i]);
    char32_t cp = 0;
    int extra = 0;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      extra = 2;
    } else {
      detail::NotRepresentableIn1251();
    }
    if (i + static_cast<std::size_t>(extra) + 1 >= N) detail::NotRepresentableIn1251();
    for (int k = 1; k <= extra; ++k) {
      auto c = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
      if ((c & 0xC0) != 0x80) detail::NotRepresentableIn1251();
      cp = (cp << 6) | (c & 0x3F);
    }
    int byte = FromUnicode(cp);
    if (byte < 0) detail::NotRepresentableIn1251();
    out.Bytes[out.Size++] = static_cast<char>(byte);
    i += static_cast<std::size_t>(extra) + 1;
  }
  out.Bytes[out.Size] = '\0';
  return out;
}

// Runtime conversion for texts that are not literals (tests, the demo's terminal output).
std::string ToUtf8(std::string_view text1251);

} // namespace cp1251
