// One kept file of the trace compressed with gzip into another, a slice at a time: the library
// starts no thread of its own, so the writes that follow a rotation each carry a bounded part
// of the work. Both files are read and written by their handles, so either may be renamed
// meanwhile. The caller serialises the calls; nothing here raises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/AppendFile.h"
#include "platform/InputFile.h"

namespace trace {

class Compression {
public:
  Compression();
  ~Compression();
  Compression(const Compression&) = delete;
  Compression& operator=(const Compression&) = delete;

  // Begins to compress Source into Target (emptied first). False, with Why, when it cannot.
  bool Start(const std::string& Source, const std::string& Target, std::string& Why);
  bool Active() const { return Stream != nullptr; }

  enum class Step { More, Done, Failed };
  // Reads up to Bytes more of the source and writes what they compress to. Done once the
  // target is whole and closed; after Done or Failed the same again.
  Step Slice(std::size_t Bytes, std::string& Why);

  const std::string& Target() const { return Into; }
  uint64_t Written() const { return Out.Size(); }
  // Closes both files and lets the work go (the target stays as far as it was written).
  void End();

private:
  struct Zlib;
  bool Emit(bool Finish, std::string& Why); // deflates what is in and writes it out
  plat::InputFile In;
  plat::AppendFile Out;
  std::unique_ptr<Zlib> Stream;
  std::string Into;
  Step Last = Step::More;
};

} // namespace trace
