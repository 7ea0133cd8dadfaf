/*
 * Adds the programming item to the host's menu and runs the dialog behind it. InstallMenu, called
 * directly or through the ProgrammingMenu adapter, places the item, and a click on it builds a
 * TOprionsFrm for one modal showing. The three mode buttons all end in SendMode, which takes the
 * driver that vesk::Driver holds at that moment, not the one that installed the item. The other
 * shared value, vesk::MenuPending, lets a single installation attempt through.
 */
#include "dialog/OprionsForm.h"

#include <cstring>
#include <memory>

#include "decimal/Decimal.h"
#include "dialog/DialogTexts.h"
#include "driver/LibraryState.h"
#include "vesk/VM30.h"

namespace dialog {
namespace {

class TProgrammingMenu final : public TMenuInstaller {
public:
  void InstallMenu(TVM30& Driver, TMenuItem* Root, MenuItemFactory Create) override {
    // The qualified name matters: a plain InstallMenu would find this member and call itself
    // without end.
    dialog::InstallMenu(Driver, Root, Create);
  }
};

void SetButton(plat::TButton& B, int32_t Top, std::string Caption, int32_t TabOrder, plat::TNotifyHandler OnClick) {
  B.Left = 8;
  B.Top = Top;
  B.Width = 240;
  B.Height = 25;
  B.Caption = std::move(Caption);
  B.TabOrder = TabOrder;
  // The buttons have a font of their own, bold and 13 high against the form's 11, so they do not
  // take the parent's.
  B.ParentFont = false;
  B.Font.Name = texts::kFontName.str();
  B.Font.Height = 13;
  B.Font.Bold = true;
  B.OnClick = std::move(OnClick);
}

} // namespace

TOprionsFrm::TOprionsFrm(plat::TComponent* Owner)
    : plat::TForm(Owner, "OprionsFrm"), Button1(*this, "Button1"), Button2(*this, "Button2"), Button3(*this, "Button3"),
      Label9(*this, "Label9"), Port(*this, "Port"), BitBtn1(*this, "BitBtn1", plat::TBitBtnKind::Cancel),
      FormStorage1(*this, "FormStorage1") {
  Caption = texts::kFormCaption.str();
  BorderStyle = plat::TFormBorderStyle::Dialog;
  Left = 382;
  Top = 315;
  ClientWidth = 406;
  ClientHeight = 103;
  Color = plat::TSysColor::BtnFace;
  Font.Name = texts::kFontName.str();
  Font.Height = 11;

  // The tops are 32 apart and the height is 25, which leaves 7 between buttons; the last ends at
  // 97, within the client height of 103. The handlers capture the form, whose members the buttons
  // are.
  SetButton(Button1, 8, texts::kButton1.str(), 0, [this](plat::TObject* s) { Button1Click(s); });
  SetButton(Button2, 40, texts::kButton2.str(), 1, [this](plat::TObject* s) { Button2Click(s); });
  SetButton(Button3, 72, texts::kButton3.str(), 2, [this](plat::TObject* s) { Button3Click(s); });

  Label9.Left = 264;
  Label9.Top = 16;
  Label9.Width = 64;
  Label9.Height = 13;
  Label9.Caption = texts::kLabel9.str();

  Port.Left = 336;
  Port.Top = 8;
  Port.Width = 57;
  Port.Height = 21;
  Port.TabOrder = 3;
  Port.Value = 1;
  // Steps of two lead from 1 to 3 and 5; an even channel has to be typed in.
  Port.Increment = 2;
  Port.Alignment = plat::TAlignment::RightJustify;

  BitBtn1.Left = 320;
  BitBtn1.Top = 70;
  BitBtn1.Width = 75;
  BitBtn1.Height = 25;
  BitBtn1.TabOrder = 4;
  BitBtn1.Caption = texts::kClose.str();

  FormStorage1.IniFileName = texts::kStateFile.str();
  FormStorage1.IniSection = texts::kStateSection.str();
  FormStorage1.StoredProps = {texts::kStoredPort.str()};
}

void TOprionsFrm::Button1Click(plat::TObject*) { SendMode(vesk::kModeKeysEnabled); }
void TOprionsFrm::Button2Click(plat::TObject*) { SendMode(vesk::kModeKeysDisabled); }
void TOprionsFrm::Button3Click(plat::TObject*) { SendMode(vesk::kModeResetLocked); }

void TOprionsFrm::SendMode(int32_t Mode) {
  // Empty once the host has released the driver: there is nobody to program.
  TVM30* driver = vesk::Driver.load();
  // The shared pointer is read once, so the test and the call below use the same value even if it
  // changes in between.
  if (driver == nullptr) return;
  driver->SetSetting(ChannelOfPort(Port.Value), 1, vesk::kModeSetting, Mode);
}

int32_t ChannelOfPort(double Value) {
  int32_t channel = 0;
  // 2.5 gives channel 2 and 3.5 gives 4. When the rounding reports failure, 0 is returned whatever
  // it left in channel.
  return decimal::RoundHalfEven(Value, channel) ? channel : 0;
}

void InstallMenu(TVM30& Owner, TMenuItem* Root, MenuItemFactory Create) {
  // Taken at the start, so that only one call ever searches, even when the host's calls fail.
  if (!vesk::MenuPending.exchange(false)) return;
  // The flag is already taken here, so a call without a root or a factory uses up the one attempt
  // too.
  if (Root == nullptr || Create == nullptr) return;
  const int32_t count = Root->GetCount();
  for (int32_t i = 0; i < count; ++i) {
    TMenuItem* entry = Root->GetItem(i);
    const char* caption = entry ? entry->GetCaption() : nullptr;
    // Entries without a caption are passed over. The comparison is exact, the "&" included, and
    // looks only at direct entries, not at their submenus.
    if (caption == nullptr || std::strcmp(caption, texts::kDispenserMenu.c_str()) != 0) continue;
    MakeMenuItem(Create, texts::kMenuItem.c_str(), texts::kMenuItem.c_str(), 0, 0,
                 TNotifyEvent{&ProgrammingItemClick, &Owner}, entry, -1);
    return;
  }
}

TMenuItem* MakeMenuItem(MenuItemFactory Create, const char* Caption, const char* Hint, int32_t HelpContext,
                        uint16_t ShortCut, TNotifyEvent OnClick, TMenuItem* Parent, int32_t Index) {
  TMenuItem* item = Create(Parent, Index);
  // A factory that gives no item ends it here, before a setter is called on null.
  if (item == nullptr) return nullptr;
  item->SetCaption(Caption);
  item->SetHint(Hint);
  item->SetHelpContext(HelpContext);
  item->SetShortCut(ShortCut);
  item->SetOnClick(OnClick);
  return item;
}

TMenuInstaller& ProgrammingMenu() {
  // Built on the first call and kept until the program or library ends, so the reference can be
  // held by more than one driver.
  static TProgrammingMenu menu;
  return menu;
}

void VESK_CALL ProgrammingItemClick(void*, TMenuItem*) { ShowProgrammingDialog(); }

void ShowProgrammingDialog() {
  // No owner is passed, so the unique_ptr alone decides when the form goes, also when ShowModal
  // throws.
  auto form = std::make_unique<TOprionsFrm>(nullptr);
  form->ShowModal();
}

namespace testing {
// An item added earlier stays, so another InstallMenu on the same menu adds a second one.
void RearmMenu() { vesk::MenuPending.store(true); }
} // namespace testing

} // namespace dialog
