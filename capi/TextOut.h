// The driver's texts (Windows-1251) in the encoding a C host asks for, and back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace capi {

// Text in Encoding (VESK_TEXT_CP1251 or VESK_TEXT_UTF8); BadArgument for any other.
std::string Encoded(const std::string& Text1251, int32_t Encoding);
// The same for a text that holds a file's name in the file system's encoding, NameLength bytes
// from NameAt: that part is converted from the file system's encoding, the rest from 1251.
std::string Encoded(const std::string& Text1251, std::size_t NameAt, std::size_t NameLength, int32_t Encoding);
// A host's text in Encoding as Windows-1251; characters that code page lacks become '?'.
std::string Decoded(const char* Text, int32_t Encoding);
// BadArgument unless Encoding is one of the two.
void CheckEncoding(int32_t Encoding);

// Copies Text (already encoded) into the caller's buffer, NUL-terminated, and its full length
// into *Length (when given). A text longer than Size - 1 bytes is cut, never inside a UTF-8
// sequence; the answer is then false. Size 0 asks for the length alone: false unless the text is
// empty. Buffer may be null only when Size is 0 (BadArgument).
bool CopyOut(const std::string& Text, int32_t Encoding, char* Buffer, uint32_t Size, uint32_t* Length);

} // namespace capi
