// The dispatcher slots that the driver calls, by name, for the rigs that record them or make
// them fail.
#pragma once

#include <cstddef>

namespace portkit {

enum class Slot {
  QueryErrorCode,
  ReportReplyState,
  QueryLinkState,
  ConfigureLine,
  Exchange,
  SetReplyHandler,
  SetLineSetupHandler
};
constexpr std::size_t kSlots = 7;

// The slot's name as the dispatcher declares it ("Exchange").
const char* SlotName(Slot S);

} // namespace portkit
