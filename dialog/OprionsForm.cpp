#include "dialog/OprionsForm.h"

#include "platform/Exception.h"

namespace dialog {

void InstallMenu(TVM30&, TMenuItem*, MenuItemFactory) {
  throw Exception("InstallMenu is not available yet");
}

} // namespace dialog
