// The host's calls by name, as the trace's call lines give them: each operation of the driver's
// table with the types of its parameters, the recorded arguments read by those types, and the
// call made on a driver.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/VM30.h"

namespace replay {

// A call's arguments as values of its parameters' types.
struct Values {
  std::array<int64_t, 8> N{};
  std::array<double, 8> F{};
  // GetStatus: the trailer code that the host's record held before the call. A poll on a line
  // that is down does not write it, so the trace shows what the recording host had there.
  uint8_t HeldTrailer = 0;
  int32_t i(std::size_t K) const { return static_cast<int32_t>(N[K]); }
  uint8_t b(std::size_t K) const { return static_cast<uint8_t>(N[K]); }
  double d(std::size_t K) const { return F[K]; }
};

struct Operation {
  const char* Name;
  // One letter a parameter: i a 32-bit integer, b a byte, d a double.
  const char* Kinds;
  void (*Run)(TVM30&, const Values&);
  // The host's menu is not there to be replayed: such a call is not made.
  bool Replayed = true;

  std::size_t Arity() const;
  // False with the index of the argument whose whole text is no value of its parameter's type.
  bool Read(const std::vector<std::string>& Args, Values& Out, std::size_t& Bad) const;
  // Makes the call; what it raised is the driver's outcome, which the driver's lines show.
  void Make(TVM30& Driver, const Values& V) const;
};

// None for a name the table does not have.
const Operation* FindOperation(std::string_view Name);

} // namespace replay
