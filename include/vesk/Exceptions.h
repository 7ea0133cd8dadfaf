// The exceptions the driver raises towards its host. Message holds the operator's text as
// Windows-1251 bytes (vesk/Text.h turns it into UTF-8); what() returns it.
//
// Everything is inline, so a host needs no symbol of the library to catch these by type. Catching
// them needs the library's C++ runtime on both sides: on Windows a mingw-w64 i686 g++ host linked
// against the shipped runtime DLLs (see docs/host-guide.md).
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "vesk/Call.h"

class VESK_VISIBLE Exception : public std::exception {
public:
  explicit Exception(std::string message) : Message(std::move(message)) {}
  const char* what() const noexcept override { return Message.c_str(); }

  std::string Message; // Windows-1251 bytes
};

// A failed exchange with a dispenser; the message names the operation, for the operator.
class VESK_VISIBLE ESerialIO : public Exception {
public:
  explicit ESerialIO(std::string message) : Exception(std::move(message)) {}
};

// An index or value outside its range; nothing was sent.
class VESK_VISIBLE ERangeError : public Exception {
public:
  ERangeError() : Exception("Range check error") {}
};

// A call of a table position that has no operation (position 0).
class VESK_VISIBLE EAbstractError : public Exception {
public:
  EAbstractError() : Exception("Abstract Error") {}
};
