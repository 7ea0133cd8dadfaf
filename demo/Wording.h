// How the demo words what it shows: the board's wording (board/Wording.h), and the presets of
// its plans.
#pragma once

#include <cstdint>
#include <string>

#include "board/Wording.h"
#include "sim/Dispenser.h"

namespace demo {

using board::Counted;
using board::Cut;
using board::Figure;
using board::StatusName;
using board::Width;
using board::Wrap;

// "20.00 l" for a volume preset, "500.00" for a money preset.
std::string PresetText(sim::PresetKind Kind, int64_t Preset);

} // namespace demo
