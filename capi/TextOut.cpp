/*
 * Carries text between Windows-1251 and the encoding a C host chose. Encoded and Decoded convert
 * whole strings; CopyOut converts nothing and needs the encoding its text is already in, to know
 * where a cut may fall.
 */
#include "capi/TextOut.h"

#include <cstring>

#include "capi/Outcome.h"
#include "platform/Cp1251.h"
#include "platform/FileNameText.h"
#include "vesk/veskc.h"

namespace capi {

void CheckEncoding(int32_t Encoding) {
  if (Encoding != VESK_TEXT_CP1251 && Encoding != VESK_TEXT_UTF8)
    throw BadArgument("encoding " + std::to_string(Encoding) + " is neither VESK_TEXT_CP1251 nor VESK_TEXT_UTF8");
}

std::string Encoded(const std::string& Text1251, int32_t Encoding) {
  CheckEncoding(Encoding);
  return Encoding == VESK_TEXT_UTF8 ? vesk::Cp1251ToUtf8(Text1251) : Text1251;
}

std::string Encoded(const std::string& Text1251, std::size_t NameAt, std::size_t NameLength, int32_t Encoding) {
  CheckEncoding(Encoding);
  // The length is tested by subtraction, which can't wrap once NameAt is known to lie within the
  // text. A range that does not fit counts as no name.
  if (NameLength == 0 || NameAt > Text1251.size() || NameLength > Text1251.size() - NameAt)
    return Encoded(Text1251, Encoding);
  const std::string before = Text1251.substr(0, NameAt);
  const std::string_view name = std::string_view(Text1251).substr(NameAt, NameLength);
  const std::string after = Text1251.substr(NameAt + NameLength);
  if (Encoding == VESK_TEXT_UTF8)
    return vesk::Cp1251ToUtf8(before) + plat::FileNameToUtf8(name) + vesk::Cp1251ToUtf8(after);
  return before + plat::FileNameTo1251(name) + after;
}

std::string Decoded(const char* Text, int32_t Encoding) {
  CheckEncoding(Encoding);
  if (Text == nullptr) return {};
  return Encoding == VESK_TEXT_CP1251 ? std::string(Text) : cp1251::FromUtf8(Text);
}

bool CopyOut(const std::string& Text, int32_t Encoding, char* Buffer, uint32_t Size, uint32_t* Length) {
  CheckEncoding(Encoding);
  if (Buffer == nullptr && Size != 0) throw BadArgument("buffer is null");
  // The full length without the terminator, set even when the text is cut, so the host can come
  // back with Length + 1 bytes.
  if (Length != nullptr) *Length = static_cast<uint32_t>(Text.size());
  if (Size == 0) return Text.empty(); // a length query: only an empty text needs no room
  std::size_t n = Text.size();
  const bool fits = n < Size;
  if (!fits) {
    // In UTF-8, with the bytes 61 D0 AF D0 AF and Size 3, n starts at 2, on a continuation byte,
    // and steps back to 1, leaving only 61.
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
