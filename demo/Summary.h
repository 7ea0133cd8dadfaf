// The summary after the day: one table row per channel (its plan, the driver's figures, the
// counter's advance and the result), detail lines under each channel that did not agree, did
// not finish or needed the host to reset it, and the verdict.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "demo/Attendant.h"

namespace demo {

// The title, the table and its detail lines, each at most Width columns. With FaultsOn the
// table counts each channel's faults and operator messages.
std::vector<std::string> SummaryLines(const std::vector<ChannelResult>& Results, bool FaultsOn, std::size_t Width);

// "1 channel agrees", "All 4 channels agree", "3 of 4 channels agree", "None of the 2 channels
// agree", with the channels that do not agree named.
std::string Verdict(const std::vector<ChannelResult>& Results);

} // namespace demo
