// A host menu item as the driver sees it. The host implements it over its own menus.
#pragma once

#include <cstdint>

#include "vesk/Call.h"

class TMenuItem;

// A click handler: the routine first, then the object it is called on (Sender is the item).
using NotifyProc = void(VESK_CALL*)(void* Self, TMenuItem* Sender);
struct TNotifyEvent {
  NotifyProc Code;
  void* Data;
};

class TMenuItem {
public:
  virtual int32_t VESK_CALL GetCount() = 0;                // number of direct entries
  virtual TMenuItem* VESK_CALL GetItem(int32_t Index) = 0; // entry 0..Count-1
  virtual const char* VESK_CALL GetCaption() = 0;          // Windows-1251, NUL-terminated
  virtual void VESK_CALL SetCaption(const char* Caption) = 0;
  virtual void VESK_CALL SetHint(const char* Hint) = 0;
  virtual void VESK_CALL SetHelpContext(int32_t HelpContext) = 0;
  virtual void VESK_CALL SetShortCut(uint16_t ShortCut) = 0;
  virtual void VESK_CALL SetOnClick(TNotifyEvent OnClick) = 0;

protected:
  ~TMenuItem() = default; // menu items belong to the host
};

// The host's menu-item creation function: a new item under Parent (the driver passes -1).
using MenuItemFactory = TMenuItem*(VESK_CALL*)(TMenuItem* Parent, int32_t Index);
