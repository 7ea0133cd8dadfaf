/*
 * Lets driver code that works on TMenuItem objects act on a menu the C host owns. A MenuSession
 * checks the required callbacks once, then wraps host items as MenuEntry objects whose methods
 * forward to the host's callbacks, converting text between Windows-1251 and the menu's encoding.
 * The click routine alone stays on this side, in a ClickTarget that outlives the session and that
 * ClickMenuItem reads later.
 */
#include "capi/MenuBridge.h"

#include <mutex>

#include "capi/Outcome.h"
#include "capi/TextOut.h"

namespace capi {
namespace {

// Longer captions are cut; the driver only looks for a four-letter one.
constexpr uint32_t kCaptionBytes = 256;

// Runs a callback; CallbackFailed when it fails.
template <class Call> void Check(const char* Callback, Call&& Run) {
  const int32_t answer = AnswerOf(Run);
  if (answer != 0) throw CallbackFailed("menu", Callback, answer);
}

// The item the driver added and what its click runs. One per library load: the driver adds its
// item only once.
struct ClickTarget {
  // Guards Item and OnClick as a pair, so a click never sees one item's pointer with another's
  // routine.
  std::mutex Mutex;
  void* Item = nullptr;
  TNotifyEvent OnClick{};
};
ClickTarget& Target() {
  static ClickTarget target;
  return target;
}

} // namespace

int32_t VESK_CALL MenuEntry::GetCount() {
  int32_t count = 0;
  Check("get_count", [&] { return Session.Menu.get_count(Session.Menu.user, Item, &count); });
  return count;
}

TMenuItem* VESK_CALL MenuEntry::GetItem(int32_t Index) {
  void* entry = nullptr;
  Check("get_item", [&] { return Session.Menu.get_item(Session.Menu.user, Item, Index, &entry); });
  return Session.Entry(entry);
}

const char* VESK_CALL MenuEntry::GetCaption() {
  char text[kCaptionBytes] = {};
  Check("get_caption", [&] { return Session.Menu.get_caption(Session.Menu.user, Item, text, kCaptionBytes); });
  // A host that filled all 256 bytes without a terminator would otherwise send Decoded past the
  // end of the buffer.
  text[kCaptionBytes - 1] = '\0';
  Caption = Decoded(text, Session.Menu.encoding);
  return Caption.c_str();
}

void VESK_CALL MenuEntry::SetCaption(const char* Text) {
  // This callback is optional: without it the caption is dropped and nothing is raised.
  if (Session.Menu.set_caption == nullptr) return;
  const std::string text = Encoded(Text != nullptr ? Text : "", Session.Menu.encoding);
  Check("set_caption", [&] { return Session.Menu.set_caption(Session.Menu.user, Item, text.c_str()); });
}

void VESK_CALL MenuEntry::SetHint(const char* Text) {
  if (Session.Menu.set_hint == nullptr) return;
  const std::string text = Encoded(Text != nullptr ? Text : "", Session.Menu.encoding);
  Check("set_hint", [&] { return Session.Menu.set_hint(Session.Menu.user, Item, text.c_str()); });
}

void VESK_CALL MenuEntry::SetHelpContext(int32_t HelpContext) {
  if (Session.Menu.set_help_context != nullptr)
    Check("set_help_context", [&] { return Session.Menu.set_help_context(Session.Menu.user, Item, HelpContext); });
}

void VESK_CALL MenuEntry::SetShortCut(uint16_t ShortCut) {
  if (Session.Menu.set_shortcut != nullptr)
    Check("set_shortcut", [&] { return Session.Menu.set_shortcut(Session.Menu.user, Item, ShortCut); });
}

void VESK_CALL MenuEntry::SetOnClick(TNotifyEvent OnClick) {
  ClickTarget& target = Target();
  std::lock_guard<std::mutex> lock(target.Mutex);
  target.Item = Item;
  target.OnClick = OnClick;
}

MenuSession::MenuSession(const vesk_menu& Callbacks) : Menu(Callbacks) {
  CheckEncoding(Menu.encoding);
  Required(Menu.get_count, "menu->get_count");
  Required(Menu.get_item, "menu->get_item");
  Required(Menu.get_caption, "menu->get_caption");
  Required(Menu.create_item, "menu->create_item");
}

TMenuItem* MenuSession::Entry(void* Item) {
  if (Item == nullptr) return nullptr;
  // Each call adds a new entry, even for a host item already wrapped, so entry addresses can't
  // tell whether two items are the same.
  return &Entries.emplace_back(*this, Item);
}

TMenuItem* VESK_CALL MenuSession::Create(TMenuItem* Parent, int32_t Index) {
  // The cast holds only for a MenuEntry. Being static, Create reaches the host's callbacks through
  // the parent's session.
  MenuEntry& parent = *static_cast<MenuEntry*>(Parent);
  const vesk_menu& menu = parent.Session.Menu;
  void* item = nullptr;
  Check("create_item", [&] { return menu.create_item(menu.user, parent.Item, Index, &item); });
  return parent.Session.Entry(item);
}

bool ClickMenuItem(void* Item) {
  ClickTarget& target = Target();
  TNotifyEvent onClick{};
  {
    std::lock_guard<std::mutex> lock(target.Mutex);
    // Null is turned away first because the target's Item is null until SetOnClick runs, and the
    // two would match.
    if (Item == nullptr || Item != target.Item) return false;
    onClick = target.OnClick;
  }
  // The dialog is modal: no lock held while it is open.
  if (onClick.Code != nullptr) onClick.Code(onClick.Data, nullptr);
  return true;
}

} // namespace capi
