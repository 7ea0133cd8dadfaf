/*
 * Turns exceptions into result codes and keeps their messages in the thread's LastError. Both
 * outcomes, Succeeded and Failed, are written through Record; Failed picks the code and the form
 * of the message by exception type. ReadLastError converts the stored Windows-1251 text only when
 * the host asks for it.
 */
#include "capi/Outcome.h"

#include "capi/TextOut.h"
#include "platform/IniFile.h"
#include "vesk/Exceptions.h"
#include "vesk/Version.h"

namespace capi {
namespace {

// NameAt and NameLength mark the bytes of Text that hold a file name, which ReadLastError has
// converted apart from the rest; length 0 means none.
int32_t Record(LastError& Last, int32_t Code, const char* Text, std::size_t NameAt = 0,
               std::size_t NameLength = 0) noexcept {
  Last.Code = Code;
  Last.NameAt = NameAt;
  Last.NameLength = NameLength;
  try {
    Last.Text = Text;
  } catch (...) {
    Last.Text.clear(); // no memory for the message: the code still tells
    Last.NameLength = 0;
  }
  return Code;
}

int32_t Record(LastError& Last, int32_t Code, const char* Function, const char* Text) noexcept {
  try {
    return Record(Last, Code, (std::string(Function) + ": " + Text).c_str());
  } catch (...) {
    return Record(Last, Code, Text);
  }
}

} // namespace

BufferTooSmall::BufferTooSmall(uint32_t Needed)
    : Why("the buffer is too small: the text needs " + std::to_string(Needed + 1) + " bytes") {}

CallbackFailed::CallbackFailed(const char* Owner, const char* Callback, int32_t Answer)
    : Why("the " + std::string(Owner) + "'s " + Callback + " callback failed (" + std::to_string(Answer) + ")"),
      Code(Answer) {}

int32_t Succeeded(ThreadState& Thread) noexcept { return Record(Thread.Last, VESK_OK, ""); }

int32_t Failed(ThreadState& Thread, const char* Function) noexcept {
  LastError& last = Thread.Last;
  // The driver's own exceptions keep their message to the letter: it is the operator's text.
  // The interface's own errors say which function met them.
  try {
    // Raises the exception being handled again to sort it by type; with none in progress this
    // would end the program. Handlers are tried from the top, so std::exception must come after
    // the types derived from it.
    throw;
  } catch (const ESerialIO& e) {
    return Record(last, VESK_E_SERIAL, e.what());
  } catch (const ERangeError& e) {
    return Record(last, VESK_E_RANGE, e.what());
  } catch (const EAbstractError& e) {
    return Record(last, VESK_E_ABSTRACT, e.what());
  } catch (const EIniFileException& e) {
    // The offsets count from the start of the message, so a function prefix would shift them.
    return Record(last, VESK_E_FAILED, e.what(), e.NameAt, e.NameLength);
  } catch (const Exception& e) {
    return Record(last, VESK_E_FAILED, e.what());
  } catch (const BadArgument& e) {
    return Record(last, VESK_E_ARGUMENT, Function, e.what());
  } catch (const BufferTooSmall& e) {
    return Record(last, VESK_E_BUFFER, Function, e.what());
  } catch (const CallbackFailed& e) {
    return Record(last, VESK_E_FAILED, Function, e.what());
  } catch (const std::exception& e) {
    return Record(last, VESK_E_FAILED, e.what());
  } catch (...) {
    return Record(last, VESK_E_FAILED, Function, "an exception that is no std::exception");
  }
}

int32_t ReadLastError(int32_t Encoding, char* Buffer, uint32_t Size, uint32_t* Length) noexcept {
  try {
    // Nothing is recorded here, so a host can ask for the length with Size 0, get VESK_E_BUFFER,
    // and still read the same error with a larger buffer.
    const LastError& last = ThisThread().Last;
    const std::string text = Encoded(last.Text, last.NameAt, last.NameLength, Encoding);
    return CopyOut(text, Encoding, Buffer, Size, Length) ? VESK_OK : VESK_E_BUFFER;
  } catch (const BadArgument&) {
    return VESK_E_ARGUMENT;
  } catch (...) {
    return VESK_E_FAILED;
  }
}

int32_t ReadVersion(const char* Function, int32_t* Major, int32_t* Minor, int32_t* Patch) noexcept {
  return Guarded(Function, [&] {
    // All three pointers are checked before the first write, so a null one leaves every output
    // untouched.
    int32_t& a = Required(Major, "major");
    int32_t& b = Required(Minor, "minor");
    int32_t& c = Required(Patch, "patch");
    a = VESK_VERSION_MAJOR;
    b = VESK_VERSION_MINOR;
    c = VESK_VERSION_PATCH;
  });
}

} // namespace capi
