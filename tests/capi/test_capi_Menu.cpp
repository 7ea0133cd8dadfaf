// The host's menu through the C interface: the driver finds its entry and adds its item in the
// host's own encoding, a failing callback ends the install with its code, a refused install
// leaves the one-time install for the next call, and only the driver's item can be clicked.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dialog/OprionsForm.h"
#include "tests/capi/support/CapiTest.h"
#include "tests/support/FormScript.h"
#include "vesk/Text.h"
#include "vesk/veskc.h"

namespace {

using capitest::LastError;

struct Item {
  std::string Caption, Hint;
  // Starts at -1 so that a setter called with 0 can be told from one that was not called; the same
  // goes for ShortCut.
  int32_t Help = -1;
  int32_t ShortCut = -1;
  // Points at items the HostMenu owns.
  std::vector<Item*> Entries;
};

// The host's menu: items are Item objects; a callback named in Fail answers 5.
struct HostMenu {
  Item Root, File, Dispensers;
  // Sized once and not grown: Entries and the driver hold pointers to these items, which a
  // reallocation would leave dangling. A third create_item throws from at().
  std::vector<Item> Created = std::vector<Item>(2);
  std::size_t CreatedCount = 0;
  std::string Fail;
  std::function<void()> InGetCount = [] {};

  static HostMenu& Of(void* User) { return *static_cast<HostMenu*>(User); }
  static Item& It(void* P) { return *static_cast<Item*>(P); }
  // The 5 comes back in the driver's error text as "(5)". With Fail empty no name matches and each
  // callback succeeds.
  int32_t Answer(const char* Callback) const { return Fail == Callback ? 5 : 0; }

  static int32_t VESK_CALL GetCount(void* U, void* I, int32_t* Count) {
    *Count = static_cast<int32_t>(It(I).Entries.size());
    // Runs after the count is stored, so a hook that calls the driver does so in the middle of an
    // install with the answer ready.
    Of(U).InGetCount();
    return Of(U).Answer("get_count");
  }
  static int32_t VESK_CALL GetItem(void* U, void* I, int32_t Index, void** Entry) {
    *Entry = It(I).Entries.at(static_cast<std::size_t>(Index));
    return Of(U).Answer("get_item");
  }
  static int32_t VESK_CALL GetCaption(void* U, void* I, char* Buffer, uint32_t Size) {
    std::strncpy(Buffer, It(I).Caption.c_str(), Size - 1);
    return Of(U).Answer("get_caption");
  }
  static int32_t VESK_CALL CreateItem(void* U, void* Parent, int32_t, void** Made) {
    HostMenu& m = Of(U);
    // The item is made and added even when create_item is set to fail, so CreatedCount then reads
    // 1. The index the driver asks for is ignored and the item goes last.
    Item* item = &m.Created.at(m.CreatedCount++);
    It(Parent).Entries.push_back(item);
    *Made = item;
    return m.Answer("create_item");
  }
  static int32_t VESK_CALL SetCaption(void* U, void* I, const char* Text) {
    It(I).Caption = Text;
    return Of(U).Answer("set_caption");
  }
  static int32_t VESK_CALL SetHint(void* U, void* I, const char* Text) {
    It(I).Hint = Text;
    return Of(U).Answer("set_hint");
  }
  static int32_t VESK_CALL SetHelp(void* U, void* I, int32_t Context) {
    It(I).Help = Context;
    return Of(U).Answer("set_help_context");
  }
  static int32_t VESK_CALL SetShortCut(void* U, void* I, uint16_t ShortCut) {
    It(I).ShortCut = ShortCut;
    return Of(U).Answer("set_shortcut");
  }

  // The caption must be in TextEncoding, as the driver reads its bytes by that. Root points at
  // members of this object, so a HostMenu has to stay where it was made.
  HostMenu(int32_t TextEncoding, const char* DispensersCaption) : Encoding(TextEncoding) {
    File.Caption = "File";
    Dispensers.Caption = DispensersCaption;
    Root.Entries = {&File, &Dispensers};
  }
  vesk_menu Menu() {
    return vesk_menu{this,        Encoding,    &GetCount, &GetItem, &GetCaption,
                     &CreateItem, &SetCaption, &SetHint,  &SetHelp, &SetShortCut};
  }
  const int32_t Encoding;
};

// A line on which every exchange works and a read brings nothing.
int32_t VESK_CALL Quiet(void*, uint8_t, uint8_t*, uint8_t, uint8_t, uint8_t, uint8_t*) { return 0; }

class CapiMenu : public capitest::CapiTest {
protected:
  void SetUp() override {
    CapiTest::SetUp();
    // The install works once per load of the driver, not once per driver, so each test has to arm
    // it again before its own.
    dialog::testing::RearmMenu();
    vesk_port port{};
    // The exchange alone is set; the port's other callbacks stay null, which vesk_create accepts.
    port.exchange = &Quiet;
    ASSERT_EQ(vesk_create(&port, nullptr, &Driver), VESK_OK);
  }
  void TearDown() override {
    // Also proves, for the tests that try a release from inside a callback, that the refused
    // release left the driver alive.
    EXPECT_EQ(vesk_release(Driver), VESK_OK);
    CapiTest::TearDown();
  }
  vesk_driver* Driver = nullptr;
};

TEST_F(CapiMenu, TheItemInTheHostsEncoding) {
  struct Case {
    const char* Name;
    int32_t Encoding;
    const char* Entry;
    const char* Item;
  };
  // The same two texts in two encodings. The strings are compared byte by byte, so an item left in
  // the wrong encoding fails even though it reads the same.
  const Case cases[] = {
      {"UTF-8", VESK_TEXT_UTF8, "&ТРК", "Программирование параметров VESK-01"},
      {"Windows-1251", VESK_TEXT_CP1251, "&\xD2\xD0\xCA",
       "\xCF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xE8\xF0\xEE\xE2\xE0\xED\xE8\xE5 \xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0\xEE\xE2 "
       "VESK-01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The round before used up the install that SetUp armed.
    dialog::testing::RearmMenu();
    HostMenu host(c.Encoding, c.Entry);
    const vesk_menu menu = host.Menu();
    EXPECT_EQ(vesk_install_menu(Driver, &host.Root, &menu), VESK_OK);
    ASSERT_EQ(host.Dispensers.Entries.size(), 1u);
    const Item& item = *host.Dispensers.Entries[0];
    EXPECT_EQ(item.Caption, c.Item);
    EXPECT_EQ(item.Hint, c.Item);
    // 0, not the initial -1: the driver did call the setter.
    EXPECT_EQ(item.Help, 0);
    EXPECT_EQ(item.ShortCut, 0);
    EXPECT_TRUE(host.File.Entries.empty());
  }
}

TEST_F(CapiMenu, AFailingCallbackEndsTheInstallWhichIsThenUsedUp) {
  for (const char* callback : {"get_count", "get_item", "get_caption", "create_item", "set_caption", "set_hint",
                               "set_help_context", "set_shortcut"}) {
    SCOPED_TRACE(callback);
    dialog::testing::RearmMenu();
    HostMenu host(VESK_TEXT_UTF8, "&ТРК");
    host.Fail = callback;
    const vesk_menu menu = host.Menu();
    EXPECT_EQ(vesk_install_menu(Driver, &host.Root, &menu), VESK_E_FAILED);
    EXPECT_EQ(LastError(), "vesk_install_menu: the menu's " + std::string(callback) + " callback failed (5)");
    host.Fail.clear();
    // What the failed install left behind: 0 items when it stopped at get_count, get_item or
    // get_caption, 1 from create_item on. The second call answers VESK_OK but must add nothing to
    // that.
    const std::size_t made = host.CreatedCount;
    EXPECT_EQ(vesk_install_menu(Driver, &host.Root, &menu), VESK_OK);
    EXPECT_EQ(host.CreatedCount, made) << "one install per load, even a failed one";
  }
}

TEST_F(CapiMenu, ARefusedInstallLeavesTheInstallForTheNextCall) {
  HostMenu host(VESK_TEXT_UTF8, "&ТРК");
  vesk_menu menu = host.Menu();
  menu.get_caption = nullptr;
  EXPECT_EQ(vesk_install_menu(Driver, &host.Root, &menu), VESK_E_ARGUMENT);
  EXPECT_EQ(LastError(), "vesk_install_menu: menu->get_caption is null");
  // A fresh table, so that the encoding is the one thing wrong in the next call.
  menu = host.Menu();
  menu.encoding = 866;
  EXPECT_EQ(vesk_install_menu(Driver, &host.Root, &menu), VESK_E_ARGUMENT);
  EXPECT_EQ(vesk_install_menu(Driver, &host.Root, nullptr), VESK_E_ARGUMENT);
  // The three refusals came before the menu was touched. The install below succeeds without arming
  // again, so they did not use it up either.
  EXPECT_EQ(host.CreatedCount, 0u);

  menu = host.Menu();
  menu.set_hint = nullptr; // the setters may be left out
  EXPECT_EQ(vesk_install_menu(Driver, &host.Root, &menu), VESK_OK);
  ASSERT_EQ(host.CreatedCount, 1u);
  EXPECT_EQ(host.Created[0].Caption, "Программирование параметров VESK-01");
  EXPECT_EQ(host.Created[0].Hint, "");
}

TEST_F(CapiMenu, AReleaseFromInsideAMenuCallbackIsRefused) {
  HostMenu host(VESK_TEXT_UTF8, "&ТРК");
  int32_t released = -1;
  // Refused because the install is still running on this thread, just as in a port callback.
  host.InGetCount = [&] { released = vesk_release(Driver); };
  const vesk_menu menu = host.Menu();
  EXPECT_EQ(vesk_install_menu(Driver, &host.Root, &menu), VESK_OK);
  EXPECT_EQ(released, VESK_E_ARGUMENT);
  EXPECT_EQ(host.CreatedCount, 1u) << "the install went on";
}

TEST_F(CapiMenu, AReleaseFromInsideTheDialogsCommandsIsRefused) {
  // A second driver, the latest, which the dialog programs; its exchange tries to release it.
  struct Releasing {
    vesk_driver* Driver = nullptr;
    int32_t Answer = -1;
    static int32_t VESK_CALL Exchange(void* User, uint8_t, uint8_t*, uint8_t, uint8_t, uint8_t, uint8_t*) {
      auto& self = *static_cast<Releasing*>(User);
      // Tries at the first exchange alone; the rest of the dialog's commands go through
      // undisturbed.
      if (self.Answer == -1) self.Answer = vesk_release(self.Driver);
      return 0;
    }
  } releasing;
  vesk_port port{};
  port.user = &releasing;
  port.exchange = &Releasing::Exchange;
  // Created after the fixture's driver, which makes it the latest. The menu item is installed
  // through the older one, yet the click reaches this one.
  ASSERT_EQ(vesk_create(&port, nullptr, &releasing.Driver), VESK_OK);
  HostMenu host(VESK_TEXT_UTF8, "&ТРК");
  const vesk_menu menu = host.Menu();
  ASSERT_EQ(vesk_install_menu(Driver, &host.Root, &menu), VESK_OK);
  // Runs when the click opens the form: one press sends the commands, then the cancel closes the
  // form so that vesk_menu_click can return.
  plat::TScriptedFormBackEnd pressMode1([](plat::TForm& Form) {
    Form.Press(static_cast<dialog::TOprionsFrm&>(Form).Button1);
    Form.CancelKey();
  });
  plat::TFormBackEndScope use(pressMode1);
  EXPECT_EQ(vesk_menu_click(host.Dispensers.Entries.at(0)), VESK_OK);
  EXPECT_EQ(releasing.Answer, VESK_E_ARGUMENT);
  EXPECT_EQ(pressMode1.Errors, std::vector<std::string>{}) << "the command went on";
  // Released here because the port's user is a local of this test, and the closing commands still
  // call its exchange.
  EXPECT_EQ(vesk_release(releasing.Driver), VESK_OK);
}

TEST_F(CapiMenu, AFileNameInTheLastErrorReadsAsTheFileSystemHasIt) {
  // The dialog keeps its channel beside the mode file, which a folder of that name blocks here.
  const bool cyrillic = ModeFile.MoveInto("станция");
  ModeFile.BlockWrites();
  HostMenu host(VESK_TEXT_UTF8, "&ТРК");
  const vesk_menu menu = host.Menu();
  ASSERT_EQ(vesk_install_menu(Driver, &host.Root, &menu), VESK_OK);
  // Presses nothing, so the failure comes from the dialog's own write of its channel and not from
  // a command.
  plat::TScriptedFormBackEnd closeAtOnce([](plat::TForm& Form) { Form.CancelKey(); });
  plat::TFormBackEndScope use(closeAtOnce);
  ASSERT_EQ(vesk_menu_click(host.Dispensers.Entries.at(0)), VESK_E_FAILED);

  // Both texts are fetched after the one click, so they are the same error asked for in two
  // encodings.
  const std::string utf8 = LastError(VESK_TEXT_UTF8);
  const std::string in1251 = LastError(VESK_TEXT_CP1251);
  // Finding the text at position 0 tests the beginning alone; what follows depends on the folder
  // and the system's message.
  EXPECT_EQ(utf8.rfind("Unable to write to ", 0), 0u) << utf8;
  EXPECT_EQ(vesk::Cp1251ToUtf8(in1251), utf8) << "one text in either encoding";
  // The folder's name can be looked for only if the mode file was moved into it; the checks above
  // hold either way.
  if (cyrillic) {
    EXPECT_NE(utf8.find("/станция/cnf.INI: "), std::string::npos) << utf8;
    EXPECT_NE(in1251.find("/\xF1\xF2\xE0\xED\xF6\xE8\xFF/"), std::string::npos) << in1251;
  }
}

TEST_F(CapiMenu, OnlyTheDriversItemCanBeClicked) {
  HostMenu host(VESK_TEXT_UTF8, "&ТРК");
  const vesk_menu menu = host.Menu();
  ASSERT_EQ(vesk_install_menu(Driver, &host.Root, &menu), VESK_OK);
  // A real entry of the same menu, but not the one the driver made, so being a valid item is not
  // enough.
  EXPECT_EQ(vesk_menu_click(&host.File), VESK_E_ARGUMENT);
  EXPECT_EQ(vesk_menu_click(nullptr), VESK_E_ARGUMENT);
  EXPECT_EQ(LastError(), "vesk_menu_click: item is not the driver's menu item");
}

} // namespace
