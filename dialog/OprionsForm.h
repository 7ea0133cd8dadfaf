// The operator's programming dialog and its menu entry.
//
// InstallMenu adds the item "Программирование параметров VESK-01" under the host's "&ТРК"
// entry, once per library load. Choosing it opens TOprionsFrm: a channel field (Port) and three
// buttons that send operating mode 1, 0 or 2 to that channel through SetSetting (code 111) of
// the most recently created driver. The channel number is kept in "Cnf.ini", section "VESK01",
// key "Port_Value", from one opening to the next.
#pragma once

#include <cstdint>

#include "driver/MenuInstaller.h"
#include "vesk/MenuItem.h"
#include "platform/Forms.h"

class TVM30;

namespace dialog {

class TOprionsFrm : public plat::TForm {
public:
  explicit TOprionsFrm(plat::TComponent* Owner);

  // Each sends its mode (1, 0, 2) to the channel in Port. An error of SetSetting passes on,
  // and with no driver alive nothing happens.
  void Button1Click(plat::TObject* Sender);
  void Button2Click(plat::TObject* Sender);
  void Button3Click(plat::TObject* Sender);

  // In declaration order.
  plat::TButton Button1;
  plat::TButton Button2;
  plat::TButton Button3;
  plat::TLabel Label9;
  plat::TRxSpinEdit Port;
  plat::TBitBtn BitBtn1;
  plat::TFormStorage FormStorage1;

private:
  void SendMode(int32_t Mode);
};

// The channel of a Port value: the nearest integer, halves to the even one. A value with no
// 32-bit integer gives 0, which SetSetting refuses as out of range.
int32_t ChannelOfPort(double Value);

// InstallMenu of the driver table: on the first call after the library is loaded, adds the
// programming item under the first direct entry of Root captioned exactly "&ТРК", through the
// host's Create; every later call, from any driver, adds nothing. Errors of the host's calls
// pass on.
void InstallMenu(TVM30& Owner, TMenuItem* Root, MenuItemFactory Create);

// The same, as the driver's menu installer.
TMenuInstaller& ProgrammingMenu();

// A new item from Create(Parent, Index), with caption, hint, help context, shortcut and click
// handler set in that order; nullptr when Create gives none.
TMenuItem* MakeMenuItem(MenuItemFactory Create, const char* Caption, const char* Hint, int32_t HelpContext,
                        uint16_t ShortCut, TNotifyEvent OnClick, TMenuItem* Parent, int32_t Index);

// The item's click routine (Self is the driver that installed it; neither it nor Sender is used).
void VESK_CALL ProgrammingItemClick(void* Self, TMenuItem* Sender);

// Creates the dialog, shows it modally and releases it, also when showing it fails.
void ShowProgrammingDialog();

namespace testing {
// For tests only: makes the next InstallMenu behave as the first after a library load.
void RearmMenu();
} // namespace testing

} // namespace dialog
