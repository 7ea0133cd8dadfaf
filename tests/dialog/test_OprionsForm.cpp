// The menu entry and the programming dialog, run headless: a scripted back end plays the
// operator, the recording dispatcher shows what reaches the dispensers.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dialog/OprionsForm.h"
#include "driver/LibraryState.h"
#include "tests/support/FormScript.h"
#include "platform/Cp1251.h"
#include "platform/IniFile.h"
#include "tests/support/DriverTest.h"

namespace {

using dialog::TOprionsFrm;

// The texts as the host and the mode file see them, as 1251 bytes; spelled here on their own, so
// that a wrong text in the dialog shows.
const std::string kDispenserMenu = cp1251::Text("&ТРК").str();
const std::string kMenuItem = cp1251::Text("Программирование параметров VESK-01").str();
const std::string kFormCaption = cp1251::Text("Программирование настроек на VESK-01").str();
const std::string kButton1 = cp1251::Text("Включить кнопки на ТРК").str();
const std::string kButton2 = cp1251::Text("Выключить кнопки на ТРК").str();
const std::string kButton3 = cp1251::Text("Заблокировать СБРОС на ТРК").str();
const std::string kLabel9 = cp1251::Text("Com-порт БС").str();
const std::string kClose = cp1251::Text("Закрыть").str();

// A host menu item: keeps what the driver sets, in the order it sets it.
class HostItem final : public TMenuItem {
public:
  explicit HostItem(std::string Text = {}, int32_t Index = 0) : Caption(std::move(Text)), CreatedAt(Index) {}

  int32_t VESK_CALL GetCount() override { return static_cast<int32_t>(Items.size()); }
  TMenuItem* VESK_CALL GetItem(int32_t Index) override { return Items.at(static_cast<std::size_t>(Index)).get(); }
  const char* VESK_CALL GetCaption() override { return Caption.c_str(); }
  void VESK_CALL SetCaption(const char* Text) override {
    Calls += "Caption ";
    Caption = Text;
  }
  void VESK_CALL SetHint(const char* Text) override {
    Calls += "Hint ";
    Hint = Text;
  }
  void VESK_CALL SetHelpContext(int32_t Value) override {
    Calls += "HelpContext ";
    HelpContext = Value;
  }
  void VESK_CALL SetShortCut(uint16_t Value) override {
    Calls += "ShortCut ";
    ShortCut = Value;
  }
  void VESK_CALL SetOnClick(TNotifyEvent Event) override {
    Calls += "OnClick";
    OnClick = Event;
  }

  HostItem& Add(std::string Text, int32_t Index = 0) {
    Items.push_back(std::make_unique<HostItem>(std::move(Text), Index));
    return *Items.back();
  }
  void Click() { OnClick.Code(OnClick.Data, this); }

  std::string Caption;
  std::string Hint;
  int32_t HelpContext = -7;
  uint16_t ShortCut = 0xFFFF;
  TNotifyEvent OnClick{nullptr, nullptr};
  std::string Calls;
  int32_t CreatedAt;
  std::vector<std::unique_ptr<HostItem>> Items;
};

int gCreated = 0;

// The host's creation function: a new entry under Parent, which places it.
TMenuItem* VESK_CALL CreateItem(TMenuItem* Parent, int32_t Index) {
  ++gCreated;
  return &static_cast<HostItem*>(Parent)->Add("", Index);
}

HostItem Menu(const std::vector<std::string>& Entries) {
  HostItem root;
  for (const auto& e : Entries) root.Add(e);
  return root;
}

class DialogTest : public ::testing::Test {
protected:
  DialogTest() {
    dialog::testing::RearmMenu();
    vesk::Driver.store(&R.D);
    gCreated = 0;
  }
  ~DialogTest() override {
    vesk::Driver.store(nullptr);
    dialog::testing::RearmMenu();
  }

  // The dialog's own state file, beside the mode file (on Windows the same file).
  std::string StateFile() const { return (std::filesystem::path(R.Box.Path()).parent_path() / "Cnf.ini").string(); }
  int32_t StoredPort() const { return plat::TIniFile(StateFile()).ReadInteger("VESK01", "Port_Value", -1); }

  // Opens the dialog as the operator does, through the menu item, with Actions as the operator.
  void Open(std::function<void(TOprionsFrm&)> Actions) {
    Script.Actions = [&](plat::TForm& f) {
      auto* dlg = dynamic_cast<TOprionsFrm*>(&f);
      ASSERT_NE(dlg, nullptr);
      Actions(*dlg);
    };
    dialog::ProgrammingItemClick(&R.D, nullptr);
  }

  drvtest::Lines Exchanges() const { return R.Port.Trace({fake::kExchangeLine}); }

  drvtest::Rig R;
  plat::TScriptedFormBackEnd Script;
  plat::TFormBackEndScope UseScript{Script};
};

// The item goes under the first entry captioned exactly "&ТРК", once per library load: neither
// a later call nor another driver adds a second one, even when the first call found nothing.
TEST_F(DialogTest, InstallMenuAddsOneItemUnderTheFirstExactEntry) {
  struct Case {
    std::vector<std::string> Entries;
    int Expected; // entry that gets the item, -1 for none
  };
  const Case cases[] = {
      {.Entries = {"&File", kDispenserMenu, "&Help"}, .Expected = 1},
      {.Entries = {kDispenserMenu, kDispenserMenu}, .Expected = 0},
      {.Entries = {cp1251::Text("ТРК").str()}, .Expected = -1},        // without the ampersand
      {.Entries = {cp1251::Text("&трк").str()}, .Expected = -1},       // letter case counts
      {.Entries = {kDispenserMenu + " ", "&Service"}, .Expected = -1}, // no trimming
      {.Entries = {}, .Expected = -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Entries));
    dialog::testing::RearmMenu();
    gCreated = 0;
    HostItem root = Menu(c.Entries);
    R.D.InstallMenu(&root, &CreateItem);
    for (int i = 0; i < root.GetCount(); ++i)
      EXPECT_EQ(root.Items[static_cast<std::size_t>(i)]->Items.size(), i == c.Expected ? 1u : 0u) << "entry " << i;

    HostItem later = Menu({kDispenserMenu});
    R.D.InstallMenu(&later, &CreateItem);
    drvtest::Rig other;
    other.D.InstallMenu(&later, &CreateItem);
    EXPECT_EQ(later.Items[0]->Items.size(), 0u);
    EXPECT_EQ(gCreated, c.Expected >= 0 ? 1 : 0);
  }
}

TEST_F(DialogTest, InstallMenuWithoutAMenuAddsNothing) {
  R.D.InstallMenu(nullptr, &CreateItem);
  HostItem root = Menu({kDispenserMenu});
  dialog::testing::RearmMenu();
  R.D.InstallMenu(&root, nullptr);
  EXPECT_EQ(gCreated, 0);
}

TEST_F(DialogTest, MenuItemCarriesItsPropertiesAndOpensTheDialog) {
  HostItem root = Menu({"&File", kDispenserMenu});
  R.D.InstallMenu(&root, &CreateItem);
  ASSERT_EQ(root.Items[1]->Items.size(), 1u);
  HostItem& item = *root.Items[1]->Items[0];
  EXPECT_EQ(item.CreatedAt, -1);
  EXPECT_EQ(item.Calls, "Caption Hint HelpContext ShortCut OnClick");
  EXPECT_EQ(item.Caption, kMenuItem);
  EXPECT_EQ(item.Hint, kMenuItem);
  EXPECT_EQ(item.HelpContext, 0);
  EXPECT_EQ(item.ShortCut, 0);
  EXPECT_EQ(item.OnClick.Code, &dialog::ProgrammingItemClick);
  EXPECT_EQ(item.OnClick.Data, static_cast<void*>(&R.D));

  // Each click opens a dialog of its own; closing it sends nothing.
  item.Click();
  item.Click();
  EXPECT_EQ(Script.Runs, 2);
  EXPECT_TRUE(Exchanges().empty());
}

// The form as it was designed: its frame, its components in creation order, each control's place,
// text and font, and the settings of the channel field, the close button and the state store.
TEST_F(DialogTest, FormLayoutTheForm) {
  Open([](TOprionsFrm& f) {
    EXPECT_EQ(f.Name(), "OprionsFrm");
    EXPECT_EQ(f.Caption, kFormCaption);
    EXPECT_EQ(f.BorderStyle, plat::TFormBorderStyle::Dialog);
    EXPECT_EQ((std::vector<int>{f.Left, f.Top, f.ClientWidth, f.ClientHeight}), (std::vector<int>{382, 315, 406, 103}));
    EXPECT_EQ(f.Color, plat::TSysColor::BtnFace);
    EXPECT_EQ(f.Font.Name, "MS Sans Serif");
    EXPECT_EQ(f.Font.Height, 11);
    EXPECT_FALSE(f.Font.Bold);
  });
}

TEST_F(DialogTest, FormLayoutComponentsInCreationOrder) {
  Open([](TOprionsFrm& f) {
    std::vector<std::string> names;
    for (plat::TComponent* c : f.Components()) names.push_back(c->Name());
    EXPECT_EQ(names,
              (std::vector<std::string>{"Button1", "Button2", "Button3", "Label9", "Port", "BitBtn1", "FormStorage1"}));
  });
}

TEST_F(DialogTest, FormLayoutEachControl) {
  Open([](TOprionsFrm& f) {
    struct Expect {
      plat::TControl* Control;
      int Left;
      int Top;
      int Width;
      int Height;
      int TabOrder;
      std::string Text;
      bool BoldButtonFont = false;
    };
    const Expect controls[] = {
        {.Control = &f.Button1,
         .Left = 8,
         .Top = 8,
         .Width = 240,
         .Height = 25,
         .TabOrder = 0,
         .Text = kButton1,
         .BoldButtonFont = true},
        {.Control = &f.Button2,
         .Left = 8,
         .Top = 40,
         .Width = 240,
         .Height = 25,
         .TabOrder = 1,
         .Text = kButton2,
         .BoldButtonFont = true},
        {.Control = &f.Button3,
         .Left = 8,
         .Top = 72,
         .Width = 240,
         .Height = 25,
         .TabOrder = 2,
         .Text = kButton3,
         .BoldButtonFont = true},
        {.Control = &f.Label9, .Left = 264, .Top = 16, .Width = 64, .Height = 13, .TabOrder = -1, .Text = kLabel9},
        {.Control = &f.Port, .Left = 336, .Top = 8, .Width = 57, .Height = 21, .TabOrder = 3, .Text = "1"},
        {.Control = &f.BitBtn1, .Left = 320, .Top = 70, .Width = 75, .Height = 25, .TabOrder = 4, .Text = kClose},
    };
    for (const Expect& e : controls) {
      SCOPED_TRACE(e.Control->Name());
      const plat::TControl& c = *e.Control;
      EXPECT_EQ((std::vector<int>{c.Left, c.Top, c.Width, c.Height, c.TabOrder}),
                (std::vector<int>{e.Left, e.Top, e.Width, e.Height, e.TabOrder}));
      std::string text = &c == &f.Port     ? f.Port.ValueText()
                         : &c == &f.Label9 ? f.Label9.Caption
                                           : static_cast<const plat::TButton&>(c).Caption;
      EXPECT_EQ(text, e.Text);
      const plat::TFont& font = c.EffectiveFont();
      EXPECT_EQ(font.Name, "MS Sans Serif");
      EXPECT_EQ(font.Height, e.BoldButtonFont ? 13 : 11);
      EXPECT_EQ(font.Bold, e.BoldButtonFont);
    }
  });
}

TEST_F(DialogTest, FormLayoutChannelFieldCloseButtonAndStateStore) {
  Open([](TOprionsFrm& f) {
    EXPECT_EQ(f.Port.Increment, 2);
    EXPECT_EQ(f.Port.Alignment, plat::TAlignment::RightJustify);
    EXPECT_EQ(f.Port.MinValue, 0);
    EXPECT_EQ(f.Port.MaxValue, 0);
    EXPECT_EQ(f.BitBtn1.Kind(), plat::TBitBtnKind::Cancel);
    EXPECT_TRUE(f.BitBtn1.Cancel);
    EXPECT_EQ(f.FormStorage1.IniFileName, "Cnf.ini");
    EXPECT_EQ(f.FormStorage1.IniSection, "VESK01");
    EXPECT_EQ(f.FormStorage1.StoredProps, std::vector<std::string>{"Port.Value"});
  });
}

// Each button sends its mode to the channel in Port: a reset, then the mode's byte; the mode is
// remembered, and the dialog stays open for the next press.
TEST_F(DialogTest, ButtonsSendTheirModeToThePortChannel) {
  struct Case {
    plat::TButton TOprionsFrm::*Button;
    int Mode;
    uint8_t Byte;
  };
  const Case cases[] = {{.Button = &TOprionsFrm::Button1, .Mode = 1, .Byte = 0x60},
                        {.Button = &TOprionsFrm::Button2, .Mode = 0, .Byte = 0x70},
                        {.Button = &TOprionsFrm::Button3, .Mode = 2, .Byte = 0x80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Mode);
    R.Port.ClearTrace();
    Open([&](TOprionsFrm& f) {
      f.Port.Value = 3;
      f.Press(f.*c.Button);
      EXPECT_EQ(f.ModalResult, plat::TModalResult::None);
    });
    EXPECT_TRUE(Script.Errors.empty());
    EXPECT_EQ(Exchanges(), (drvtest::Lines{drvtest::Cmd(3, {0x30}), drvtest::Cmd(3, {c.Byte})}));
    EXPECT_EQ(R.D.Mode[3].Get(), c.Mode);
    EXPECT_EQ(plat::TIniFile(R.Box.Path()).ReadInteger("VESK", "Mode3", -1), c.Mode);
  }
}

// The channel is Port's value rounded to the nearest integer, halves to the even one.
TEST_F(DialogTest, PortValueRoundsHalfToEven) {
  struct Case {
    double Value;
    int Channel;
  };
  const Case cases[] = {{.Value = 2.5, .Channel = 2},       {.Value = 3.5, .Channel = 4},
                        {.Value = 1.5, .Channel = 2},       {.Value = 2.4999999, .Channel = 2},
                        {.Value = 2.5000001, .Channel = 3}, {.Value = 31.5, .Channel = 32},
                        {.Value = 32.5, .Channel = 32}};
  for (auto [value, channel] : cases) {
    SCOPED_TRACE(value);
    R.Port.ClearTrace();
    Open([&](TOprionsFrm& f) {
      f.Port.Value = value;
      f.Press(f.Button2);
    });
    EXPECT_EQ(Exchanges(), (drvtest::Lines{drvtest::Cmd(channel, {0x30}), drvtest::Cmd(channel, {0x70})}));
  }
}

TEST(ChannelOfPort, RoundsHalfToEvenInEveryRoundingModeAndRefusesWhatHasNoInt32) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double Value;
    int32_t Channel; // 0: refused
  };
  const Case cases[] = {
      {.Value = 0.5, .Channel = 0},
      {.Value = 1.5, .Channel = 2},
      {.Value = -1.5, .Channel = -2},
      {.Value = -2.5, .Channel = -2},
      {.Value = 7.49999999999, .Channel = 7},
      {.Value = 2147483647.4, .Channel = 2147483647},
      {.Value = 2147483646.5, .Channel = 2147483646},
      {.Value = -2147483648.5, .Channel = INT32_MIN},
      {.Value = 2147483647.5, .Channel = 0},
      {.Value = -2147483649.0, .Channel = 0},
      {.Value = 1e300, .Channel = 0},
      {.Value = inf, .Channel = 0},
      {.Value = -inf, .Channel = 0},
      {.Value = std::nan(""), .Channel = 0},
  };
  const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
  const int saved = std::fegetround();
  for (int mode : modes) {
    std::fesetround(mode);
    for (auto [value, channel] : cases) EXPECT_EQ(dialog::ChannelOfPort(value), channel) << value << " mode " << mode;
  }
  std::fesetround(saved);
}

// A channel outside 1..32, and a failing dispenser, are shown as errors; nothing is sent for
// the range error, neither the mode nor the mode file changes, and the dialog stays usable.
TEST_F(DialogTest, FailedPressIsShownAndChangesNothing) {
  R.Box.Write("[VESK]\r\nMode3=1\r\n");
  for (double value : {0.0, 33.0, -1.0, 0.49, 1e12, std::nan("")}) {
    SCOPED_TRACE(value);
    R.Port.ClearTrace();
    Script.Errors.clear();
    Open([&](TOprionsFrm& f) {
      const std::string before = R.Box.Read();
      f.Port.Value = value;
      f.Press(f.Button1);
      EXPECT_EQ(R.Box.Read(), before);
      f.Port.Value = 5;
      f.Press(f.Button1);
    });
    EXPECT_EQ(Script.Errors, std::vector<std::string>{"Range check error"});
    EXPECT_EQ(Exchanges(), (drvtest::Lines{drvtest::Cmd(5, {0x30}), drvtest::Cmd(5, {0x60})}));
  }

  R.Port.ClearTrace();
  Script.Errors.clear();
  R.Port.Script({drvtest::Fails()});
  Open([&](TOprionsFrm& f) {
    const std::string before = R.Box.Read();
    f.Port.Value = 3;
    f.Press(f.Button2);
    EXPECT_EQ(R.Box.Read(), before);
  });
  EXPECT_EQ(Script.Errors, std::vector<std::string>{drvtest::msg::kCantReset.str()});
  EXPECT_EQ(R.D.Mode[3].Get(), 2); // as read when the driver was made, before the test's file
  EXPECT_EQ(plat::TIniFile(R.Box.Path()).ReadInteger("VESK", "Mode3", -1), 1);
}

// The channel survives from one opening to the next whichever way the dialog is closed, and
// closing sends nothing.
TEST_F(DialogTest, ChannelSurvivesReopening) {
  struct Case {
    const char* How;
    std::function<void(TOprionsFrm&)> Close;
  };
  const Case cases[] = {
      {.How = "Закрыть", .Close = [](TOprionsFrm& f) { f.Press(f.BitBtn1); }},
      {.How = "Esc", .Close = [](TOprionsFrm& f) { f.CancelKey(); }},
      {.How = "close box", .Close = [](TOprionsFrm& f) { f.Close(); }},
  };
  double expected = 1; // nothing stored yet
  double next = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.How);
    Open([&](TOprionsFrm& f) {
      EXPECT_EQ(f.Port.Value, expected);
      f.Port.Value = next;
      c.Close(f);
      EXPECT_EQ(f.ModalResult, plat::TModalResult::Cancel);
    });
    EXPECT_EQ(StoredPort(), next);
    expected = next;
    next += 2;
  }
  Open([&](TOprionsFrm& f) { EXPECT_EQ(f.Port.Value, expected); });
  EXPECT_TRUE(Exchanges().empty());
}

TEST_F(DialogTest, StoredChannelThatIsNotAnIntegerOpensAtOne) {
  R.Box.Write("[VESK01]\r\nPort_Value=three\r\n");
  std::error_code sameFile;
  if (!std::filesystem::equivalent(R.Box.Path(), StateFile(), sameFile))
    std::filesystem::rename(R.Box.Path(), StateFile());
  Open([](TOprionsFrm& f) { EXPECT_EQ(f.Port.Value, 1); });
}

// With the driver released, or never made, a press has nobody to program: nothing happens.
TEST_F(DialogTest, PressWithoutADriverDoesNothing) {
  fake::Dispatcher port;
  auto* released = new TestDriver(nullptr, &port);
  vesk::Driver.store(released);
  delete released;
  EXPECT_EQ(vesk::Driver.load(), nullptr);
  port.ClearTrace();
  R.Port.ClearTrace();

  Open([](TOprionsFrm& f) {
    f.Port.Value = 3;
    f.Press(f.Button1);
    f.Press(f.Button2);
    f.Press(f.Button3);
  });
  EXPECT_TRUE(Script.Errors.empty());
  EXPECT_TRUE(port.Trace().empty());
  EXPECT_TRUE(Exchanges().empty());
}

// An error that ends the run passes on; the dialog is released and nothing is saved.
TEST_F(DialogTest, ShowFailureReleasesTheDialogAndPassesOn) {
  Script.Actions = [](plat::TForm& f) {
    static_cast<TOprionsFrm&>(f).Port.Value = 9;
    throw std::runtime_error("no screen");
  };
  EXPECT_THROW(dialog::ShowProgrammingDialog(), std::runtime_error);
  Open([](TOprionsFrm& f) { EXPECT_EQ(f.Port.Value, 1); });
}

} // namespace
