/*
 * Words a plan's preset by its kind, with a dash when there is none.
 */
#include "demo/Wording.h"

namespace demo {

std::string PresetText(sim::PresetKind Kind, int64_t Preset) {
  switch (Kind) {
  case sim::PresetKind::Volume:
    return Figure(Preset) + " l";
  case sim::PresetKind::Money:
    return Figure(Preset);
  case sim::PresetKind::None:
    break;
  }
  return "-";
}

} // namespace demo
