// A failed exchange with a dispenser; the message names the operation, for the operator.
#pragma once

#include "platform/Exception.h"

class VESK_VISIBLE ESerialIO : public Exception {
public:
  using Exception::Exception;
};
