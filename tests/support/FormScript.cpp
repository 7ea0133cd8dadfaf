/*
 * Plays modal forms through a callback and keeps the texts of errors shown.
 */
#include "tests/support/FormScript.h"

namespace plat {

void TScriptedFormBackEnd::RunModal(TForm& Form) {
  ++Runs;
  if (Actions) Actions(Form);
  // Actions that set no result count as a cancel.
  if (Form.ModalResult == TModalResult::None) Form.ModalResult = TModalResult::Cancel;
}

void TScriptedFormBackEnd::ShowError(TForm&, const std::exception& Error) { Errors.emplace_back(Error.what()); }

} // namespace plat
