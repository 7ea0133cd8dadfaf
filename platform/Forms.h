// The small form layer that the programming dialog is built on: a form shown modally, push
// buttons, a label, a bitmap button, a numeric spin edit and a form-state store.
//
// The classes are a model of the form: properties are plain fields that the dialog sets up, and
// the operator's actions (a press, the Esc key, the close box) are methods. A back end shows the
// model: on Win32 as real windows (platform/win32/Forms.cpp), elsewhere headless
// (platform/posix/Forms.cpp); tests put a scripted back end in its place (tests/support/FormScript.h).
// Every text is Windows-1251 bytes.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// The sender of an event.
class TObject {
public:
  virtual ~TObject() = default;
};

// An event handler; Sender is the component whose event it is.
using TNotifyHandler = std::function<void(TObject* Sender)>;

enum class TModalResult : int32_t { None = 0, Ok = 1, Cancel = 2 };
enum class TAlignment { LeftJustify, RightJustify, Center };
enum class TFormBorderStyle { Sizeable, Dialog }; // Dialog: fixed, no minimise or maximise box
enum class TSysColor { BtnFace, WindowText };
enum class TBitBtnKind { Custom, Cancel };

struct TFont {
  std::string Name = "MS Sans Serif";
  int32_t Height = 11; // character height in pixels at 96 dpi, without the internal leading
  bool Bold = false;
  TSysColor Color = TSysColor::WindowText;
};

class TForm;

// A named part of a form, owned by it. Components register with their owner in the order they
// are constructed, which for the members of a form class is their declaration order.
class TComponent : public TObject {
public:
  TComponent(TComponent* Owner, std::string Name);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::string& Name() const { return ComponentName; }
  TComponent* Owner() const { return ComponentOwner; }
  const std::vector<TComponent*>& Components() const { return Owned; }
  TComponent* FindComponent(std::string_view Name) const;

  // An integer property kept by a form-state store ("Value" of a spin edit). Get is false when
  // the component has no such property or its value has no integer form; Set is false when the
  // component has no such property.
  virtual bool GetStoredProperty(std::string_view Property, int32_t& Value) const;
  virtual bool SetStoredProperty(std::string_view Property, int32_t Value);

protected:
  // The owning form is about to be shown, or has just been closed.
  virtual void FormShow() {}
  virtual void FormClose() {}
  friend class TForm;

private:
  TComponent* ComponentOwner;
  std::string ComponentName;
  std::vector<TComponent*> Owned;
};

// A visible control of a form; position and size in pixels of the form's client area.
class TControl : public TComponent {
public:
  TControl(TForm& Form, std::string Name);

  TForm& Form() const { return ParentForm; }
  // The font that the control shows: its own, or the form's when ParentFont is set.
  const TFont& EffectiveFont() const;

  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t TabOrder = -1; // -1: not reached by the Tab key
  bool ParentFont = true;
  TFont Font;

private:
  TForm& ParentForm;
};

class TButton : public TControl {
public:
  using TControl::TControl;

  // A press: sets the form's ModalResult when the button has one (which closes the form), then
  // runs OnClick. Errors of OnClick pass on; TForm::Press is the operator's press.
  void Click();

  std::string Caption;
  TModalResult ModalResult = TModalResult::None;
  bool Cancel = false; // the Esc key presses it
  TNotifyHandler OnClick;
};

// A button with a glyph. The cancel kind closes its form with the cancel result and is pressed
// by the Esc key.
class TBitBtn : public TButton {
public:
  TBitBtn(TForm& Form, std::string Name, TBitBtnKind Kind);
  TBitBtnKind Kind() const { return BtnKind; }

private:
  TBitBtnKind BtnKind;
};

class TLabel : public TControl {
public:
  using TControl::TControl;
  std::string Caption;
};

// A number field with a spin button: each step up or down changes Value by Increment. With
// MinValue and MaxValue both 0 the value has no bounds.
class TRxSpinEdit : public TControl {
public:
  using TControl::TControl;

  // Count steps up (negative: down), kept within the bounds when there are any.
  void Step(int32_t Count);
  // The field's text: an integral value without a fraction, any other with up to 15 digits.
  std::string ValueText() const;
  // What the operator typed: a number with an optional sign and a '.' or ',' fraction, blanks
  // around it allowed. Any other text reads as MinValue, as an empty field does.
  void SetValueText(std::string_view Text);

  // Stored as "Value": the value rounded to an integer, halves to even; a value with no 32-bit
  // integer form is not stored.
  bool GetStoredProperty(std::string_view Property, int32_t& Value) const override;
  bool SetStoredProperty(std::string_view Property, int32_t Value) override;

  double Value = 0;
  double Increment = 1;
  double MinValue = 0;
  double MaxValue = 0;
  TAlignment Alignment = TAlignment::LeftJustify;
};

// Keeps properties of its form's components in an INI file: restores them when the form is
// shown and saves them when it closes. Each entry of StoredProps is "Component.Property"; its
// key in IniSection is "Component_Property", an integer. A name without a directory lives in
// the Windows directory. Restoring keeps the property as it is when the file has no integer
// under its key; a failure to save passes on.
class TFormStorage : public TComponent {
public:
  TFormStorage(TForm& Form, std::string Name);

  void RestoreFormPlacement();
  void SaveFormPlacement();

  std::string IniFileName;
  std::string IniSection;
  std::vector<std::string> StoredProps;

protected:
  void FormShow() override { RestoreFormPlacement(); }
  void FormClose() override { SaveFormPlacement(); }
};

class TFormBackEnd;

class TForm : public TComponent {
public:
  TForm(TComponent* Owner, std::string Name);

  // Shows the form and returns when it has closed: the components see the show (form-state
  // stores restore), the back end runs the form until ModalResult is set, then the components
  // see the close (stores save). Errors of the back end pass on, and then nothing is saved.
  TModalResult ShowModal();

  // The operator presses Button while the form runs: an error of its handler goes to the
  // back end's error display and the form stays open. Outside a run the error passes on.
  void Press(TButton& Button);
  // The Esc key: presses the cancel button, or closes with the cancel result when there is none.
  void CancelKey();
  // The close box: closes with the cancel result.
  void Close() { ModalResult = TModalResult::Cancel; }

  // The controls in the order of their construction.
  std::vector<TControl*> Controls() const;

  std::string Caption;
  int32_t Left = 0; // the window's position on the screen
  int32_t Top = 0;
  int32_t ClientWidth = 0;
  int32_t ClientHeight = 0;
  TFormBorderStyle BorderStyle = TFormBorderStyle::Sizeable;
  TSysColor Color = TSysColor::BtnFace;
  TFont Font;
  TModalResult ModalResult = TModalResult::None;

private:
  TFormBackEnd* Running = nullptr;
};

// What shows forms. Both functions are called on the thread that runs the form.
class TFormBackEnd {
public:
  // Runs Form until its ModalResult is set; a back end that ends the run for another reason
  // (the application quits, the script ends) sets the cancel result.
  virtual void RunModal(TForm& Form) = 0;
  // The application's standard error display, for an error of an event handler while a form runs.
  virtual void ShowError(TForm& Form, const std::exception& Error) = 0;

protected:
  ~TFormBackEnd() = default;
};

// The back end of the platform side: real windows on Win32, headless elsewhere.
TFormBackEnd& PlatformFormBackEnd();
// Puts another back end in place of the platform's (tests); nullptr restores the platform's.
// Returns the one installed before (nullptr: the platform's).
TFormBackEnd* SetFormBackEnd(TFormBackEnd* BackEnd);
TFormBackEnd& CurrentFormBackEnd();

} // namespace plat
