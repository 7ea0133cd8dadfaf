// The operator's programming dialog and its menu entry.
#pragma once

#include "driver/MenuItem.h"

class TVM30;

namespace dialog {

// InstallMenu of the driver table: adds the programming item under the host's "&ТРК" entry,
// once per library load.
void InstallMenu(TVM30& Owner, TMenuItem* Root, MenuItemFactory Create);

} // namespace dialog
