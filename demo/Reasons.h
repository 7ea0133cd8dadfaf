// Why a channel did not agree or did not finish, in sentences for the summary: what differs,
// what the driver reported on its polls, why the host had to step in, and which faults its line
// showed.
#pragma once

#include <string>
#include <vector>

#include "demo/Attendant.h"

namespace demo {

// Empty for a channel that agrees and whose filling the driver ended itself.
std::vector<std::string> Reasons(const ChannelResult& R);

// "(fault link on 272 exchanges)", "(faults: noreply on 3 exchanges, link on 1)", or
// "(no fault on its line)".
std::string FaultsShown(const sim::LineStats& Line);

} // namespace demo
