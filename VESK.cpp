// The library's exports: the two factories through which a host creates drivers.
#include "dialog/OprionsForm.h"
#include "driver/LibraryState.h"
#include "driver/TracedDriver.h"

namespace {

TVM30* Create(void* AppHandle, PortDispatcher* Port) {
  TVM30* driver = vesk::NewDriver(AppHandle, Port, &dialog::ProgrammingMenu());
  vesk::Driver.store(driver);
  return driver;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) TVM30* VESK_CALL GetVM30(int32_t, void* AppHandle, PortDispatcher* Port) {
  return Create(AppHandle, Port);
}

__attribute__((visibility("default"))) TVM30* VESK_CALL GetDriver25(int32_t, void* AppHandle, PortDispatcher* Port,
                                                                    int32_t, int32_t, int32_t, int32_t, int32_t) {
  return Create(AppHandle, Port);
}

} // extern "C"
