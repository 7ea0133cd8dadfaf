// The 1251 table proven against glibc's own converter, over every byte and every BMP code point.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Cp1251.h"

namespace {

// Checks cp1251 in both directions against iconv, through a wrapper that converts one short string
// at each call. The byte test takes iconv's UTF-32LE result as the code point to expect, then
// sends that code point back to its byte. The code point test builds UTF-32LE input and expects
// either one byte or -1. Both tests ask ok() before they convert, since a handle that failed to
// open must not reach iconv.
class Converter {
public:
  Converter(const char* To, const char* From) : Handle(iconv_open(To, From)) {}
  ~Converter() {
    if (Handle != reinterpret_cast<iconv_t>(-1)) iconv_close(Handle);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return Handle != reinterpret_cast<iconv_t>(-1); }

  // The converted bytes, or nothing when the input has no conversion.
  std::optional<std::string> operator()(const std::string& In) {
    // Null buffers put the handle back into its initial state, so input that failed in one call
    // cannot disturb the next.
    iconv(Handle, nullptr, nullptr, nullptr, nullptr);
    std::string input = In;
    char out[16];
    char* inPtr = input.data();
    size_t inLeft = input.size();
    char* outPtr = out;
    size_t outLeft = sizeof out;
    if (iconv(Handle, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
      return std::nullopt;
    return std::string(out, static_cast<size_t>(outPtr - out));
  }

private:
  iconv_t Handle;
};

std::string Utf32Le(char32_t Cp) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((Cp >> (8 * i)) & 0xFF);
  return s;
}

char32_t FromUtf32Le(const std::string& S) {
  char32_t cp = 0;
  // Goes from the highest byte down: AC 20 00 00 gives 0x20AC.
  for (int i = 3; i >= 0; --i) cp = (cp << 8) | static_cast<unsigned char>(S[static_cast<size_t>(i)]);
  return cp;
}

TEST(Cp1251Iconv, EveryByteAgreesWithGlibc) {
  Converter toUtf32("UTF-32LE", "CP1251");
  Converter toUtf8("UTF-8", "CP1251");
  ASSERT_TRUE(toUtf32.ok() && toUtf8.ok()) << "glibc has no CP1251 converter";
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    std::string byte(1, static_cast<char>(b));
    std::optional<std::string> utf32 = toUtf32(byte);
    char32_t ours = cp1251::ToUnicode(static_cast<unsigned char>(b));
    if (!utf32) { // unassigned in 1251
      EXPECT_EQ(ours, U'\uFFFD');
      continue;
    }
    ASSERT_EQ(utf32->size(), 4u);
    EXPECT_EQ(ours, FromUtf32Le(*utf32));
    EXPECT_EQ(cp1251::FromUnicode(ours), b);
    EXPECT_EQ(cp1251::ToUtf8(byte), toUtf8(byte).value_or("?"));
  }
}

TEST(Cp1251Iconv, EveryBmpCodePointAgreesWithGlibc) {
  Converter fromUtf32("CP1251", "UTF-32LE");
  ASSERT_TRUE(fromUtf32.ok());
  for (char32_t cp = 0; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue; // surrogates are no characters
    std::optional<std::string> theirs = fromUtf32(Utf32Le(cp));
    // The cast keeps byte FF at 255; as a signed char it would be -1, which here means that no
    // byte exists.
    int expected = theirs && theirs->size() == 1 ? static_cast<unsigned char>((*theirs)[0]) : -1;
    ASSERT_EQ(cp1251::FromUnicode(cp), expected) << "U+" << std::hex << static_cast<uint32_t>(cp);
  }
}

} // namespace
