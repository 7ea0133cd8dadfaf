// Which file an open file is: the same for every name it has (a link, another spelling).
#pragma once

#include <cstdint>

namespace plat {

struct FileIdentity {
  bool Known = false; // false: nothing to compare (no file behind it, or the system cannot tell)
  uint64_t Device = 0;
  uint64_t Index = 0;

  bool SameAs(const FileIdentity& Other) const {
    return Known && Other.Known && Device == Other.Device && Index == Other.Index;
  }
};

} // namespace plat
