// How a call of the C interface ends: every exception as its result code and message, the last
// error of each thread, and the texts handed out (cut to the caller's buffer) and taken in.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "capi/Outcome.h"
#include "capi/TextOut.h"
#include "platform/Cp1251.h"
#include "platform/IniFile.h"
#include "tests/capi/support/CapiTest.h"
#include "vesk/Exceptions.h"

namespace {

using capitest::LastError;

// The first half throws exceptions inside capi::Guarded and compares the code it returns with the
// text LastError then reads back; the second half calls CopyOut and Decoded directly, with no
// Guarded around them. The state behind it is the calling thread's last error, which each Guarded
// call replaces, a successful one with an empty text. So a test that reads the last error first
// makes a Guarded call of its own and leans on nothing an earlier test left.
constexpr auto kCantStop = cp1251::Text("Невозможно остановить ТРК");

TEST(CapiOutcome, EveryExceptionBecomesItsCodeAndMessage) {
  struct Case {
    const char* Name;
    std::function<void()> Raise;
    int32_t Code;
    std::string Message; // Windows-1251
  };
  // Messages made by the bridge itself open with the name given to Guarded, here vesk_x, while the
  // driver's and the standard library's texts pass through unchanged. BufferTooSmall takes the
  // length without the terminator and reports the room needed, so 33 becomes 34 bytes.
  const Case cases[] = {
      {"serial", [] { throw ESerialIO(kCantStop.str()); }, VESK_E_SERIAL, kCantStop.str()},
      {"range", [] { throw ERangeError(); }, VESK_E_RANGE, "Range check error"},
      {"abstract", [] { throw EAbstractError(); }, VESK_E_ABSTRACT, "Abstract Error"},
      {"the mode file", [] { throw EIniFileException("Unable to write to Cnf.ini: denied"); }, VESK_E_FAILED,
       "Unable to write to Cnf.ini: denied"},
      {"the mode file, named apart", [] { throw EIniFileException("C:\\WINDOWS\\Cnf.ini", "error 5"); }, VESK_E_FAILED,
       "Unable to write to C:\\WINDOWS\\Cnf.ini: error 5"},
      {"another of the driver's", [] { throw Exception("other"); }, VESK_E_FAILED, "other"},
      {"a bad argument", [] { throw capi::BadArgument("volume is null"); }, VESK_E_ARGUMENT, "vesk_x: volume is null"},
      {"a short buffer", [] { throw capi::BufferTooSmall(33); }, VESK_E_BUFFER,
       "vesk_x: the buffer is too small: the text needs 34 bytes"},
      {"a failing callback", [] { throw capi::CallbackFailed("port", "link_state", 3); }, VESK_E_FAILED,
       "vesk_x: the port's link_state callback failed (3)"},
      {"any std::exception", [] { throw std::runtime_error("boom"); }, VESK_E_FAILED, "boom"},
      {"no memory", [] { throw std::bad_alloc(); }, VESK_E_FAILED, std::bad_alloc().what()},
      {"something else", [] { throw 42; }, VESK_E_FAILED, "vesk_x: an exception that is no std::exception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(capi::Guarded("vesk_x", c.Raise), c.Code);
    EXPECT_EQ(LastError(VESK_TEXT_CP1251), c.Message);
    // The text is converted when it is read, so one stored error can be asked for in both
    // encodings, one after the other.
    EXPECT_EQ(LastError(VESK_TEXT_UTF8), vesk::Cp1251ToUtf8(c.Message));
    // A call that succeeds must wipe the previous failure, or a host would read a stale message
    // after VESK_OK.
    EXPECT_EQ(capi::Guarded("vesk_x", [] {}), VESK_OK);
    EXPECT_EQ(LastError(), "");
  }
}

TEST(CapiOutcome, EachThreadKeepsItsOwnLastError) {
  EXPECT_EQ(capi::Guarded("vesk_x", [] { throw ERangeError(); }), VESK_E_RANGE);
  std::string other;
  // The second thread fails while the main thread's range error is still pending, so a shared text
  // would be overwritten and the last check would see "Can't Start".
  std::thread t([&] {
    EXPECT_EQ(capi::Guarded("vesk_x", [] { throw ESerialIO("Can't Start"); }), VESK_E_SERIAL);
    // The text has to be fetched on the thread that failed; the copy in other is compared only
    // after join, when the write to it is complete.
    other = LastError();
  });
  t.join();
  EXPECT_EQ(other, "Can't Start");
  EXPECT_EQ(LastError(), "Range check error");
}

// A refused read reports through its return code alone. If it stored its own error, a host that
// retries with a larger buffer would get the refusal instead of the text it came for.
TEST(CapiOutcome, ReadingTheLastErrorChangesNothing) {
  EXPECT_EQ(capi::Guarded("vesk_x", [] { throw ESerialIO(kCantStop.str()); }), VESK_E_SERIAL);
  char small[4];
  uint32_t length = 0;
  EXPECT_EQ(vesk_last_error(1252, small, sizeof small, &length), VESK_E_ARGUMENT);
  // A null buffer is refused only together with a non-zero size; with size 0 it is a length query,
  // tested further down.
  EXPECT_EQ(vesk_last_error(VESK_TEXT_UTF8, nullptr, 8, &length), VESK_E_ARGUMENT);
  EXPECT_EQ(vesk_last_error(VESK_TEXT_UTF8, small, sizeof small, &length), VESK_E_BUFFER);
  EXPECT_EQ(LastError(), "Невозможно остановить ТРК");
  EXPECT_EQ(LastError(VESK_TEXT_CP1251), kCantStop.str());
}

// CopyOut gets a text already in the given encoding and converts nothing; the encoding only
// decides where a cut may fall. Size counts the NUL: "Can't Start" has 11 characters and needs 12.
// "Невозможно" in 6 bytes leaves room for 5, which is two letters of two bytes, and the fifth byte
// stays unused rather than hold half a letter.
TEST(CapiOutcome, TextsAreCutToTheBufferNeverInsideACharacter) {
  struct Case {
    const char* Name;
    std::string Text;
    int32_t Encoding;
    uint32_t Size;
    bool Fits;
    std::string Written;
  };
  const std::string stop1251 = kCantStop.str();
  const Case cases[] = {
      {"fits with its NUL", "Can't Start", VESK_TEXT_CP1251, 12, true, "Can't Start"},
      {"one byte short", "Can't Start", VESK_TEXT_CP1251, 11, false, "Can't Star"},
      {"1251, any byte", stop1251, VESK_TEXT_CP1251, 4, false, stop1251.substr(0, 3)},
      {"UTF-8, whole letters only", "Невозможно", VESK_TEXT_UTF8, 6, false, "Не"},
      {"UTF-8, a letter that just fits", "Невозможно", VESK_TEXT_UTF8, 5, false, "Не"},
      {"UTF-8, room for no letter", "Невозможно", VESK_TEXT_UTF8, 2, false, ""},
      {"empty", "", VESK_TEXT_UTF8, 1, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    char buffer[64];
    // The filler makes a missing terminator visible: without the NUL the string read back would
    // run on into the x's.
    std::memset(buffer, 'x', sizeof buffer);
    uint32_t length = 0;
    EXPECT_EQ(capi::CopyOut(c.Text, c.Encoding, buffer, c.Size, &length), c.Fits);
    EXPECT_EQ(std::string(buffer), c.Written);
    // The length is that of the whole text without its NUL, even when less was written, so a
    // caller can size the next buffer from it as length + 1.
    EXPECT_EQ(length, c.Text.size());
  }
  uint32_t length = 0;
  EXPECT_THROW(capi::CopyOut("abc", VESK_TEXT_UTF8, nullptr, 1, &length), capi::BadArgument);
}

TEST(CapiOutcome, ALengthQueryIsABufferErrorUnlessTheTextIsEmpty) {
  // A start value that no result below equals shows that the call really wrote the length.
  uint32_t length = 7;
  EXPECT_FALSE(capi::CopyOut("abc", VESK_TEXT_UTF8, nullptr, 0, &length)) << "a size query";
  EXPECT_EQ(length, 3u);
  EXPECT_TRUE(capi::CopyOut("", VESK_TEXT_UTF8, nullptr, 0, &length)) << "nothing to make room for";
  EXPECT_EQ(length, 0u);

  // This empties the last error, so the query that follows meets an empty text and succeeds with
  // no buffer at all.
  EXPECT_EQ(capi::Guarded("vesk_x", [] {}), VESK_OK);
  length = 7;
  EXPECT_EQ(vesk_last_error(VESK_TEXT_UTF8, nullptr, 0, &length), VESK_OK) << "after a success";
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(capi::Guarded("vesk_x", [] { throw ERangeError(); }), VESK_E_RANGE);
  EXPECT_EQ(vesk_last_error(VESK_TEXT_UTF8, nullptr, 0, &length), VESK_E_BUFFER);
  EXPECT_EQ(length, 17u);
}

TEST(CapiOutcome, HostTextsComeInAsWindows1251) {
  struct Case {
    const char* Name;
    const char* Text;
    int32_t Encoding;
    std::string Expected;
  };
  // A character missing from the code page and a broken byte each become one question mark. After
  // the lone lead byte D0 the A is kept, since only the lead byte is bad. That literal is split in
  // two because the compiler would otherwise read the A as another hex digit of the escape.
  const Case cases[] = {
      {"UTF-8 Cyrillic", "&ТРК", VESK_TEXT_UTF8, "&\xD2\xD0\xCA"},
      {"UTF-8 outside the letters", "€ № ё", VESK_TEXT_UTF8, "\x88 \xB9 \xB8"},
      {"not in the code page", "Ω", VESK_TEXT_UTF8, "?"},
      {"a broken sequence",
       "\xD0"
       "A",
       VESK_TEXT_UTF8, "?A"},
      {"a stray continuation byte", "\x80", VESK_TEXT_UTF8, "?"},
      {"Windows-1251 as it is", "&\xD2\xD0\xCA", VESK_TEXT_CP1251, "&\xD2\xD0\xCA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(capi::Decoded(c.Text, c.Encoding), c.Expected);
  }
  EXPECT_THROW(capi::Decoded("x", 866), capi::BadArgument);
}

} // namespace
