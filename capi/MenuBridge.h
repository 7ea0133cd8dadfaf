// The C host's menu (a vesk_menu of callbacks over items named by the host's own pointers) as
// the TMenuItem objects and the creation function that InstallMenu works on, and the click of
// the item the driver added.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "vesk/MenuItem.h"
#include "vesk/veskc.h"

namespace capi {

class MenuSession;

// One host item, for the length of one InstallMenu.
class MenuEntry final : public TMenuItem {
public:
  MenuEntry(MenuSession& Owner, void* HostItem) : Session(Owner), Item(HostItem) {}

  int32_t VESK_CALL GetCount() override;
  TMenuItem* VESK_CALL GetItem(int32_t Index) override;
  const char* VESK_CALL GetCaption() override;
  void VESK_CALL SetCaption(const char* Text) override;
  void VESK_CALL SetHint(const char* Text) override;
  void VESK_CALL SetHelpContext(int32_t HelpContext) override;
  void VESK_CALL SetShortCut(uint16_t ShortCut) override;
  void VESK_CALL SetOnClick(TNotifyEvent OnClick) override;

private:
  friend class MenuSession;
  MenuSession& Session;
  void* const Item;
  std::string Caption; // Windows-1251, kept for GetCaption's answer
};

// The entries handed to the driver during one InstallMenu. BadArgument for a menu without a
// required callback or with an unknown encoding.
class MenuSession {
public:
  explicit MenuSession(const vesk_menu& Callbacks);
  MenuSession(const MenuSession&) = delete;
  MenuSession& operator=(const MenuSession&) = delete;

  // The entry of a host item (null for none).
  TMenuItem* Entry(void* Item);
  // InstallMenu's creation function; Parent is always one of a session's entries.
  static TMenuItem* VESK_CALL Create(TMenuItem* Parent, int32_t Index);

private:
  friend class MenuEntry;
  const vesk_menu Menu;
  std::deque<MenuEntry> Entries; // stable addresses
};

// Runs the click routine that the driver gave Item; false when Item is not the driver's item.
// The item outlives the driver that added it, so this is the library's, not a driver's.
bool ClickMenuItem(void* Item);

} // namespace capi
