#include "portkit/Slot.h"

namespace portkit {

const char* SlotName(Slot S) {
  switch (S) {
  case Slot::QueryErrorCode:
    return "QueryErrorCode";
  case Slot::ReportReplyState:
    return "ReportReplyState";
  case Slot::QueryLinkState:
    return "QueryLinkState";
  case Slot::ConfigureLine:
    return "ConfigureLine";
  case Slot::Exchange:
    return "Exchange";
  case Slot::SetReplyHandler:
    return "SetReplyHandler";
  case Slot::SetLineSetupHandler:
    return "SetLineSetupHandler";
  }
  return "?";
}

} // namespace portkit
