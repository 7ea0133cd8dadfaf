// The form layer under the dialog: what the operator types into a spin edit, its steps, the
// form-state store's keys, and errors of a press.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "tests/support/FormScript.h"
#include "platform/Forms.h"
#include "platform/IniFile.h"
#include "tests/support/ModeFileSandbox.h"

namespace {

struct TestForm : plat::TForm {
  TestForm() : plat::TForm(nullptr, "TestForm") {}
  plat::TRxSpinEdit Spin{*this, "Spin"};
  plat::TButton Ok{*this, "Ok"};
  plat::TFormStorage Storage{*this, "Storage"};
};

// The field's text as the Win32 edit hands it over; anything but a plain number reads as
// MinValue, so a mistyped channel is refused as out of range rather than taken for another.
TEST(FormModel, SpinEditReadsOnlyPlainNumbers) {
  struct Case {
    const char* Text;
    double Value;
  };
  const Case cases[] = {
      {.Text = "3", .Value = 3},     {.Text = " 7\t", .Value = 7},  {.Text = "-2", .Value = -2},
      {.Text = "+4", .Value = 4},    {.Text = "2,5", .Value = 2.5}, {.Text = "2.5", .Value = 2.5},
      {.Text = "12.", .Value = 12},  {.Text = "", .Value = 0},      {.Text = "abc", .Value = 0},
      {.Text = "3a", .Value = 0},    {.Text = "1e3", .Value = 0},   {.Text = "--1", .Value = 0},
      {.Text = "1.2.3", .Value = 0}, {.Text = ".", .Value = 0},     {.Text = "inf", .Value = 0},
      {.Text = "nan", .Value = 0},   {.Text = "0x10", .Value = 0},  {.Text = "3 4", .Value = 0},
  };
  TestForm f;
  for (auto [text, value] : cases) {
    f.Spin.Value = 99;
    f.Spin.SetValueText(text);
    EXPECT_EQ(f.Spin.Value, value) << '"' << text << '"';
  }
  f.Spin.MinValue = 1;
  f.Spin.SetValueText("x");
  EXPECT_EQ(f.Spin.Value, 1);
}

TEST(FormModel, SpinEditStepsByItsIncrementWithinBoundsOnlyWhenItHasThem) {
  TestForm f;
  f.Spin.Value = 1;
  f.Spin.Increment = 2;
  f.Spin.Step(1);
  EXPECT_EQ(f.Spin.ValueText(), "3");
  f.Spin.Step(-3);
  EXPECT_EQ(f.Spin.ValueText(), "-3");
  f.Spin.MaxValue = 4;
  f.Spin.Step(5);
  EXPECT_EQ(f.Spin.Value, 4);
  f.Spin.Step(-5);
  EXPECT_EQ(f.Spin.Value, 0);
  f.Spin.Value = 2.25;
  EXPECT_EQ(f.Spin.ValueText(), "2.25");
}

// Keys are "Component_Property"; an entry that names nothing is skipped, and a value with no
// 32-bit integer leaves the stored one as it was.
TEST(FormModel, FormStorageKeysAndValuesWithoutAnInteger) {
  drvtest::ModeFileSandbox box;
  TestForm f;
  f.Storage.IniFileName = box.Path(); // put back by the sandbox
  f.Storage.IniSection = "S";
  f.Storage.StoredProps = {"Spin.Value", "Missing.Value", "Spin", ".Value", "Spin.", "Ok.Caption"};
  plat::TIniFile ini(f.Storage.IniFileName);

  f.Spin.Value = 6.5;
  f.Storage.SaveFormPlacement();
  EXPECT_EQ(ini.ReadInteger("S", "Spin_Value", -1), 6);
  for (double unstorable : {1e10, std::nan("")}) {
    f.Spin.Value = unstorable;
    f.Storage.SaveFormPlacement();
    EXPECT_EQ(ini.ReadInteger("S", "Spin_Value", -1), 6);
  }

  f.Spin.Value = 0;
  f.Storage.RestoreFormPlacement();
  EXPECT_EQ(f.Spin.Value, 6);
  ini.WriteInteger("S", "Spin_Value", 0); // a stored 0 is a value, not a missing key
  f.Spin.Value = 3;
  f.Storage.RestoreFormPlacement();
  EXPECT_EQ(f.Spin.Value, 0);
}

// During a run a handler's error goes to the error display and the form stays open; outside a
// run it passes on. A button with a modal result closes the form even when its handler fails.
TEST(FormModel, PressErrors) {
  TestForm f;
  f.Ok.OnClick = [](plat::TObject*) { throw std::runtime_error("boom"); };
  EXPECT_THROW(f.Press(f.Ok), std::runtime_error);

  plat::TScriptedFormBackEnd script([](plat::TForm& form) {
    auto& t = static_cast<TestForm&>(form);
    t.Press(t.Ok);
    EXPECT_EQ(form.ModalResult, plat::TModalResult::None);
    t.Ok.ModalResult = plat::TModalResult::Ok;
    t.Press(t.Ok);
  });
  plat::TFormBackEndScope use(script);
  EXPECT_EQ(f.ShowModal(), plat::TModalResult::Ok);
  EXPECT_EQ(script.Errors, (std::vector<std::string>{"boom", "boom"}));
}

} // namespace
