#include "capi/Outcome.h"

#include "capi/TextOut.h"
#include "vesk/Exceptions.h"

namespace capi {
namespace {

// This thread's last outcome; its text is Windows-1251, as the driver's messages are.
struct LastError {
  int32_t Code = VESK_OK;
  std::string Text;
};
thread_local LastError tLast;

int32_t Record(int32_t Code, const char* Text) noexcept {
  tLast.Code = Code;
  try {
    tLast.Text = Text;
  } catch (...) {
    tLast.Text.clear(); // no memory for the message: the code still tells
  }
  return Code;
}

int32_t Record(int32_t Code, const char* Function, const char* Text) noexcept {
  try {
    return Record(Code, (std::string(Function) + ": " + Text).c_str());
  } catch (...) {
    return Record(Code, Text);
  }
}

} // namespace

BufferTooSmall::BufferTooSmall(uint32_t Needed)
    : Why("the buffer is too small: the text needs " + std::to_string(Needed + 1) + " bytes") {}

CallbackFailed::CallbackFailed(const char* Owner, const char* Callback, int32_t Answer)
    : Why("the " + std::string(Owner) + "'s " + Callback + " callback failed (" + std::to_string(Answer) + ")"),
      Code(Answer) {}

int32_t Succeeded() noexcept { return Record(VESK_OK, ""); }

int32_t Failed(const char* Function) noexcept {
  // The driver's own exceptions keep their message to the letter: it is the operator's text.
  // The interface's own errors say which function met them.
  try {
    throw;
  } catch (const ESerialIO& e) {
    return Record(VESK_E_SERIAL, e.what());
  } catch (const ERangeError& e) {
    return Record(VESK_E_RANGE, e.what());
  } catch (const EAbstractError& e) {
    return Record(VESK_E_ABSTRACT, e.what());
  } catch (const Exception& e) {
    return Record(VESK_E_FAILED, e.what());
  } catch (const BadArgument& e) {
    return Record(VESK_E_ARGUMENT, Function, e.what());
  } catch (const BufferTooSmall& e) {
    return Record(VESK_E_BUFFER, Function, e.what());
  } catch (const CallbackFailed& e) {
    return Record(VESK_E_FAILED, Function, e.what());
  } catch (const std::exception& e) {
    return Record(VESK_E_FAILED, e.what());
  } catch (...) {
    return Record(VESK_E_FAILED, Function, "an exception that is no std::exception");
  }
}

int32_t ReadLastError(int32_t Encoding, char* Buffer, uint32_t Size, uint32_t* Length) noexcept {
  try {
    return CopyOut(Encoded(tLast.Text, Encoding), Encoding, Buffer, Size, Length) ? VESK_OK : VESK_E_BUFFER;
  } catch (const BadArgument&) {
    return VESK_E_ARGUMENT;
  } catch (...) {
    return VESK_E_FAILED;
  }
}

} // namespace capi
