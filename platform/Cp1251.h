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

#include "platform/Utf8.h"
#include "vesk/Text.h"

namespace cp1251 {

// The table of the code page is the public header's, which hosts use for the way back.
using vesk::cp1251::kHighBlock;
using vesk::cp1251::ToUnicode;

// The 1251 byte of a code point, or -1 when 1251 has none (U+FFFD stands for the unassigned 0x98
// in the table and has no byte).
constexpr int FromUnicode(char32_t cp) {
  if (cp < 0x80) return int(cp);
  if (cp >= 0x0410 && cp <= 0x044F) return int(0xC0 + (cp - 0x0410));
  for (int i = 0; i < 64; ++i)
    if (kHighBlock[i] == cp && cp != 0xFFFD) return 0x80 + i;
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
inline std::string ToUtf8(std::string_view text1251) { return vesk::Cp1251ToUtf8(std::string(text1251)); }

// UTF-8 text as Windows-1251: a character that code page lacks, or a malformed sequence, becomes
// '?'.
inline std::string FromUtf8(std::string_view utf8Text) {
  std::string out;
  utf8::EachCodePoint(utf8Text, [&out](char32_t cp) {
    const int byte = FromUnicode(cp);
    out += byte < 0 ? '?' : static_cast<char>(byte);
  });
  return out;
}

} // namespace cp1251
