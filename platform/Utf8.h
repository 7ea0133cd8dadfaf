// UTF-8 at run time: the code points of a text, and a text made of code points.
#pragma once

#include <string>
#include <string_view>

namespace utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// Hands each code point of Text to Put, in order; each malformed sequence gives kReplacement.
template <class Sink> void EachCodePoint(std::string_view Text, Sink&& Put) {
  std::size_t i = 0;
  while (i < Text.size()) {
    const auto lead = static_cast<unsigned char>(Text[i++]);
    const int more = lead < 0x80             ? 0
                     : (lead & 0xE0) == 0xC0 ? 1
                     : (lead & 0xF0) == 0xE0 ? 2
                     : (lead & 0xF8) == 0xF0 ? 3
                                             : -1;
    if (more < 0) {
      Put(kReplacement);
      continue;
    }
    char32_t cp = more == 0 ? lead : lead & (0x3F >> more);
    for (int k = 0; k < more; ++k) {
      if (i >= Text.size() || (static_cast<unsigned char>(Text[i]) & 0xC0) != 0x80) {
        cp = kReplacement;
        break;
      }
      cp = cp << 6 | (static_cast<unsigned char>(Text[i++]) & 0x3F);
    }
    Put(cp);
  }
}

// Appends the UTF-8 bytes of a code point.
inline void Append(std::string& Out, char32_t Cp) {
  if (Cp < 0x80) {
    Out += static_cast<char>(Cp);
  } else if (Cp < 0x800) {
    Out += static_cast<char>(0xC0 | (Cp >> 6));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  } else if (Cp < 0x10000) {
    Out += static_cast<char>(0xE0 | (Cp >> 12));
    Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (Cp >> 18));
    Out += static_cast<char>(0x80 | ((Cp >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  }
}

// Text as well-formed UTF-8: what is well formed stays, each malformed sequence becomes U+FFFD.
inline std::string WellFormed(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  EachCodePoint(Text, [&out](char32_t Cp) { Append(out, Cp); });
  return out;
}

} // namespace utf8
