// The exception family that the driver raises towards its host.
//
// Everything is inline so that a host needs no symbol of the library to catch these by type.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "platform/Call.h"

class VESK_VISIBLE Exception : public std::exception {
public:
  explicit Exception(std::string message) : Message(std::move(message)) {}
  const char* what() const noexcept override { return Message.c_str(); }

  std::string Message; // Windows-1251 bytes
};

// An index or value outside its range.
class VESK_VISIBLE ERangeError : public Exception {
public:
  ERangeError() : Exception("Range check error") {}
};

// A call of a table position that has no operation.
class VESK_VISIBLE EAbstractError : public Exception {
public:
  EAbstractError() : Exception("Abstract Error") {}
};

// An INI file that could not be written.
class VESK_VISIBLE EIniFileException : public Exception {
public:
  using Exception::Exception;
};
