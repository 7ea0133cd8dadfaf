// A host built together with the driver (add_subdirectory): it links VESK::VESK, creates a driver
// on a dispatcher without a line and prints the library's version and protocol name.
#include <cstdint>
#include <cstdio>
#include <string>

#include "vesk/Text.h"
#include "vesk/VM30.h"
#include "vesk/Version.h"

namespace {

// Every exchange finds no dispenser (result 2).
class NoLine final : public PortDispatcher {
public:
  int32_t VESK_CALL QueryErrorCode(uint8_t) override { return 2; }
  void VESK_CALL ReportReplyState(uint8_t, uint8_t) override {}
  uint8_t VESK_CALL QueryLinkState(uint8_t) override { return 0; }
  void VESK_CALL ConfigureLine(uint8_t, int32_t, int32_t) override {}
  int32_t VESK_CALL Exchange(uint8_t, uint8_t, uint8_t*, uint8_t, uint8_t*, uint8_t, uint8_t) override { return 2; }
  void VESK_CALL SetReplyHandler(uint8_t, ReplyHandler) override {}
  void VESK_CALL SetLineSetupHandler(uint8_t, LineSetupHandler) override {}
};

} // namespace

int main() {
  NoLine port;
  TVM30* driver = GetVM30(0, nullptr, &port);
  uint8_t name[256] = {};
  driver->GetProtocolName(name);
  delete driver;
  const std::string text(reinterpret_cast<const char*>(name + 1), name[0]);
  std::printf("VESK %s: %s\n", VESK_VERSION_STRING, vesk::Cp1251ToUtf8(text).c_str());
  return text.empty() ? 1 : 0;
}
