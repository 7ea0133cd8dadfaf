/*
 * Gives a slot's name by using its enum value as an index, so kNames must keep the order of Slot.
 */
#include "portkit/Slot.h"

namespace portkit {

const char* SlotName(Slot S) {
  static const char* const kNames[kSlots] = {"QueryErrorCode",     "ReportReplyState", "QueryLinkState",
                                             "ConfigureLine",      "Exchange",         "SetReplyHandler",
                                             "SetLineSetupHandler"};
  const auto i = static_cast<std::size_t>(S);
  return i < kSlots ? kNames[i] : "?";
}

} // namespace portkit
