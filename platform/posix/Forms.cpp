// Forms without a window system: nobody can operate a form here, so a modal run ends at once
// with the cancel result. Tests drive forms with a scripted back end instead (tests/support/FormScript.h).
#include "platform/Forms.h"

namespace plat {
namespace {

class THeadlessBackEnd final : public TFormBackEnd {
public:
  void RunModal(TForm& Form) override { Form.ModalResult = TModalResult::Cancel; }
  // Never reached: without an operator no handler runs.
  void ShowError(TForm&, const std::exception&) override {}
};

} // namespace

TFormBackEnd& PlatformFormBackEnd() {
  static THeadlessBackEnd headless;
  return headless;
}

} // namespace plat
