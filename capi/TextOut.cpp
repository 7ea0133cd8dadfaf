#include "capi/TextOut.h"

#include <cstring>

#include "capi/Outcome.h"
#include "platform/Cp1251.h"
#include "vesk/veskc.h"

namespace capi {
namespace {

// The Windows-1251 byte of a code point, or '?' when the code page has none.
char ToCp1251(char32_t CodePoint) {
  const int byte = cp1251::FromUnicode(CodePoint);
  return byte < 0 ? '?' : static_cast<char>(byte);
}

// The code points of UTF-8 text, each handed to Put; a malformed sequence gives U+FFFD.
template <class Sink> void EachCodePoint(const unsigned char* Text, Sink&& Put) {
  while (*Text != 0) {
    const unsigned char lead = *Text++;
    int more = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
    if (more < 0) {
      Put(0xFFFD);
      continue;
    }
    char32_t cp = more == 0 ? lead : lead & (0x3F >> more);
    for (; more > 0; --more) {
      if ((*Text & 0xC0) != 0x80) {
        cp = 0xFFFD;
        break;
      }
      cp = cp << 6 | (*Text++ & 0x3F);
    }
    Put(cp);
  }
}

} // namespace

void CheckEncoding(int32_t Encoding) {
  if (Encoding != VESK_TEXT_CP1251 && Encoding != VESK_TEXT_UTF8)
    throw BadArgument("encoding " + std::to_string(Encoding) + " is neither VESK_TEXT_CP1251 nor VESK_TEXT_UTF8");
}

std::string Encoded(const std::string& Text1251, int32_t Encoding) {
  CheckEncoding(Encoding);
  return Encoding == VESK_TEXT_UTF8 ? vesk::Cp1251ToUtf8(Text1251) : Text1251;
}

std::string Decoded(const char* Text, int32_t Encoding) {
  CheckEncoding(Encoding);
  if (Text == nullptr) return {};
  if (Encoding == VESK_TEXT_CP1251) return Text;
  std::string out;
  EachCodePoint(reinterpret_cast<const unsigned char*>(Text), [&out](char32_t Cp) { out += ToCp1251(Cp); });
  return out;
}

bool CopyOut(const std::string& Text, int32_t Encoding, char* Buffer, uint32_t Size, uint32_t* Length) {
  CheckEncoding(Encoding);
  if (Buffer == nullptr && Size != 0) throw BadArgument("buffer is null");
  if (Length != nullptr) *Length = static_cast<uint32_t>(Text.size());
  if (Size == 0) return false;
  std::size_t n = Text.size();
  const bool fits = n < Size;
  if (!fits) {
    n = Size - 1;
    // Back to the start of a UTF-8 sequence, so the cut text stays well formed.
    if (Encoding == VESK_TEXT_UTF8)
      while (n > 0 && (static_cast<unsigned char>(Text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(Buffer, Text.data(), n);
  Buffer[n] = '\0';
  return fits;
}

} // namespace capi
