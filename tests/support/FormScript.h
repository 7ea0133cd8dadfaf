// A headless form back end whose modal run is a script of the operator's actions.
//
//   plat::TScriptedFormBackEnd script([](plat::TForm& form) {
//     auto& dlg = static_cast<TOprionsFrm&>(form);
//     dlg.Port.Value = 3;
//     form.Press(dlg.Button2);
//     form.CancelKey();
//   });
//   plat::TFormBackEndScope use(script);
//
// The run ends when the script returns; a form the script did not close ends with the cancel
// result. Errors that the form's handlers raise during a press are kept in Errors, as the
// application's error display would show them; an error of the script itself passes on.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/Forms.h"

namespace plat {

class TScriptedFormBackEnd final : public TFormBackEnd {
public:
  using Script = std::function<void(TForm& Form)>;

  explicit TScriptedFormBackEnd(Script S = {}) : Actions(std::move(S)) {}

  void RunModal(TForm& Form) override;
  void ShowError(TForm& Form, const std::exception& Error) override;

  Script Actions;
  int Runs = 0;                    // modal runs started
  std::vector<std::string> Errors; // messages shown, in order
};

// Installs a back end for its lifetime and puts the previous one back after.
class TFormBackEndScope {
public:
  explicit TFormBackEndScope(TFormBackEnd& BackEnd) : Saved(SetFormBackEnd(&BackEnd)) {}
  ~TFormBackEndScope() { SetFormBackEnd(Saved); }
  TFormBackEndScope(const TFormBackEndScope&) = delete;
  TFormBackEndScope& operator=(const TFormBackEndScope&) = delete;

private:
  TFormBackEnd* Saved;
};

} // namespace plat
