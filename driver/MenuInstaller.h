// How the driver adds its programming item to the host's menu. The driver owns this interface
// and knows nothing else of the dialog; the programming dialog implements it, and the library's
// factories hand the dialog's in (VESK.cpp).
#pragma once

#include "vesk/MenuItem.h"

class TVM30;

class TMenuInstaller {
public:
  // InstallMenu of the table, for Driver.
  virtual void InstallMenu(TVM30& Driver, TMenuItem* Root, MenuItemFactory Create) = 0;

protected:
  ~TMenuInstaller() = default;
};
