/*
 * Models a dialog's components and leaves its display and input to a back end. Components register
 * with their owner, which is how the form finds them by name. ShowModal tells them that the form
 * shows, hands control to the back end, then tells them that it closes. A button's click leaves
 * its result in the form, and Press sends an error to the back end that is running. TFormStorage
 * carries properties between the components and an INI file as integers.
 */
#include "platform/Forms.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

#include "decimal/Decimal.h"
#include "platform/IniFile.h"

namespace plat {

// ---------------------------------------------------------------------------------------------
// Components

TComponent::TComponent(TComponent* Owner, std::string Name) : ComponentOwner(Owner), ComponentName(std::move(Name)) {
  if (ComponentOwner) ComponentOwner->Owned.push_back(this);
}

TComponent::~TComponent() {
  // The owner keeps bare pointers, so a component must leave the list as it dies, or FindComponent
  // and Controls would follow a dangling one.
  if (ComponentOwner) std::erase(ComponentOwner->Owned, this);
}

TComponent* TComponent::FindComponent(std::string_view Name) const {
  for (TComponent* c : Owned)
    if (c->ComponentName == Name) return c;
  return nullptr;
}

bool TComponent::GetStoredProperty(std::string_view, int32_t&) const { return false; }
bool TComponent::SetStoredProperty(std::string_view, int32_t) { return false; }

TControl::TControl(TForm& Form, std::string Name) : TComponent(&Form, std::move(Name)), ParentForm(Form) {}

const TFont& TControl::EffectiveFont() const { return ParentFont ? ParentForm.Font : Font; }

void TButton::Click() {
  // Set before the handler runs, so that OnClick sees the result and may still replace it.
  if (ModalResult != TModalResult::None) Form().ModalResult = ModalResult;
  if (OnClick) OnClick(this);
}

TBitBtn::TBitBtn(TForm& Form, std::string Name, TBitBtnKind Kind) : TButton(Form, std::move(Name)), BtnKind(Kind) {
  if (Kind == TBitBtnKind::Cancel) {
    Caption = "Cancel";
    ModalResult = TModalResult::Cancel;
    Cancel = true;
  }
}

// ---------------------------------------------------------------------------------------------
// The spin edit

void TRxSpinEdit::Step(int32_t Count) {
  double v = Value + Count * Increment;
  // Both limits at 0 mean no range. A maximum below the minimum counts as the minimum, because
  // std::clamp requires ordered bounds.
  if (MinValue != 0 || MaxValue != 0) v = std::clamp(v, MinValue, std::max(MinValue, MaxValue));
  Value = v;
}

std::string TRxSpinEdit::ValueText() const {
  char buf[64];
  // Whole values print without a fraction or exponent (3 gives "3"); the others keep up to 15
  // significant digits (2.5 gives "2.5").
  if (std::isfinite(Value) && Value == std::trunc(Value) && std::fabs(Value) < 1e15) {
    std::snprintf(buf, sizeof buf, "%.0f", Value);
  } else {
    std::snprintf(buf, sizeof buf, "%.15g", Value);
  }
  return buf;
}

void TRxSpinEdit::SetValueText(std::string_view Text) {
  while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t')) Text.remove_prefix(1);
  while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t')) Text.remove_suffix(1);
  // Only a plain decimal number; from_chars would also take exponents, "inf" and "nan".
  std::string number;
  bool digit = false;
  bool point = false;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    char c = Text[i];
    if (c >= '0' && c <= '9') {
      digit = true;
      number += c;
    } else if ((c == '.' || c == ',') && !point) {
      // Either separator is taken once and becomes the point that from_chars expects: "1,5" reads
      // as 1.5, while "1.2.3" falls back to MinValue.
      point = true;
      number += '.';
    } else if ((c == '-' || c == '+') && i == 0) {
      // A leading plus is dropped because from_chars does not accept one.
      if (c == '-') number += c;
    } else {
      Value = MinValue;
      return;
    }
  }
  double v = 0;
  auto [end, err] = std::from_chars(number.data(), number.data() + number.size(), v);
  // The digit test turns away texts such as "-" or ".", which pass the loop without holding a
  // number.
  Value = (digit && err == std::errc() && end == number.data() + number.size()) ? v : MinValue;
}

bool TRxSpinEdit::GetStoredProperty(std::string_view Property, int32_t& Result) const {
  // On false SaveFormPlacement writes nothing, so the key keeps what it had.
  return Property == "Value" && decimal::RoundHalfEven(Value, Result);
}

bool TRxSpinEdit::SetStoredProperty(std::string_view Property, int32_t Stored) {
  if (Property != "Value") return false;
  Value = Stored;
  return true;
}

// ---------------------------------------------------------------------------------------------
// The form-state store

namespace {

struct StoredProperty {
  TComponent* Component;
  std::string Property;
  std::string Key;
};

// The entries of StoredProps that name a component of the form and a property.
std::vector<StoredProperty> Resolve(const TComponent& Form, const std::vector<std::string>& StoredProps) {
  std::vector<StoredProperty> out;
  for (const std::string& entry : StoredProps) {
    std::size_t dot = entry.find('.');
    // Skips entries without a dot or with nothing on one side of it. "Edit1.Value" yields the
    // component Edit1, the property Value and the key Edit1_Value.
    if (dot == std::string::npos || dot == 0 || dot + 1 == entry.size()) continue;
    TComponent* c = Form.FindComponent(std::string_view(entry).substr(0, dot));
    if (c == nullptr) continue;
    out.push_back({c, entry.substr(dot + 1), entry.substr(0, dot) + "_" + entry.substr(dot + 1)});
  }
  return out;
}

} // namespace

TFormStorage::TFormStorage(TForm& Form, std::string Name) : TComponent(&Form, std::move(Name)) {}

void TFormStorage::RestoreFormPlacement() {
  const TIniFile ini(IniFileName);
  for (const StoredProperty& p : Resolve(*Owner(), StoredProps)) {
    // The INI layer answers a missing key or a value that is not an integer with the default:
    // reading with two different defaults tells that apart from a stored value.
    int32_t a = ini.ReadInteger(IniSection, p.Key, 0);
    int32_t b = ini.ReadInteger(IniSection, p.Key, 1);
    // A stored 5 reads as 5 both times and is applied; a missing key reads as 0 and 1, and the
    // component keeps its value.
    if (a == b) p.Component->SetStoredProperty(p.Property, a);
  }
}

void TFormStorage::SaveFormPlacement() {
  TIniFile ini(IniFileName);
  for (const StoredProperty& p : Resolve(*Owner(), StoredProps)) {
    int32_t value = 0;
    if (p.Component->GetStoredProperty(p.Property, value)) ini.WriteInteger(IniSection, p.Key, value);
  }
}

// ---------------------------------------------------------------------------------------------
// The form

TForm::TForm(TComponent* Owner, std::string Name) : TComponent(Owner, std::move(Name)) {}

TModalResult TForm::ShowModal() {
  ModalResult = TModalResult::None;
  // Walks a copy, so a component added during FormShow cannot invalidate the loop.
  for (TComponent* c : std::vector<TComponent*>(Components())) c->FormShow();
  TFormBackEnd& backEnd = CurrentFormBackEnd();
  struct RunScope {
    TForm& F;
    TFormBackEnd* Saved;
    // Puts the previous back end back even when RunModal throws; in that case the FormClose calls
    // below are skipped.
    ~RunScope() { F.Running = Saved; }
  } scope{*this, std::exchange(Running, &backEnd)};
  backEnd.RunModal(*this);
  // A form closed without a result counts as cancelled, so callers never get None.
  if (ModalResult == TModalResult::None) ModalResult = TModalResult::Cancel;
  for (TComponent* c : std::vector<TComponent*>(Components())) c->FormClose();
  return ModalResult;
}

void TForm::Press(TButton& Button) {
  try {
    Button.Click();
  } catch (const std::exception& e) {
    // With no back end running there is nobody to show the error, so it goes on to the caller.
    if (Running == nullptr) throw;
    Running->ShowError(*this, e);
  }
}

void TForm::CancelKey() {
  for (TControl* c : Controls())
    if (auto* b = dynamic_cast<TButton*>(c); b && b->Cancel) {
      // Only the first button marked Cancel is pressed, with its handler and error handling as for
      // a click; without one the form just closes.
      Press(*b);
      return;
    }
  Close();
}

std::vector<TControl*> TForm::Controls() const {
  std::vector<TControl*> out;
  for (TComponent* c : Components())
    if (auto* control = dynamic_cast<TControl*>(c)) out.push_back(control);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Back ends

namespace {
std::atomic<TFormBackEnd*> gBackEnd{nullptr};
} // namespace

// Returns the previous back end so that a caller can restore it; null selects the platform's own.
TFormBackEnd* SetFormBackEnd(TFormBackEnd* BackEnd) { return gBackEnd.exchange(BackEnd); }

TFormBackEnd& CurrentFormBackEnd() {
  // Loaded once, so the pointer tested is the pointer used even if another thread replaces it
  // meanwhile.
  TFormBackEnd* b = gBackEnd.load();
  return b ? *b : PlatformFormBackEnd();
}

} // namespace plat
