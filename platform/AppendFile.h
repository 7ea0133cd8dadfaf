// A file that lines are appended to without its writer ever waiting on it: opened without
// waiting (a FIFO that nothing reads, a device that waits for a carrier), written without
// waiting (a device that takes nothing now takes nothing), each write landing whole or not at
// all, and never a signal raised in the process (nothing here writes to a pipe or a socket:
// Open refuses them). Regular files are appended to at their end whoever else appends to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/FileIdentity.h"
#include "platform/FileKind.h"

namespace plat {

class AppendFile {
public:
  AppendFile() = default;
  ~AppendFile() { Close(); }
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Opens Path to append to it, creating a missing file. Only a regular file or a character
  // device is opened; false, with Why, otherwise or when it cannot be opened. Kind() says what
  // stands at the path either way (None when nothing could be told).
  bool Open(const std::string& Path, std::string& Why);
  void Close();
  bool IsOpen() const { return Native != -1; }

  FileKind Kind() const { return What; }
  const FileIdentity& Identity() const { return Id; }
  // A regular file's size when it was opened, and what Append added since.
  uint64_t Size() const { return Bytes; }

  // Writes Size bytes at the file's end, all of them or, returning false with Why, none: what a
  // failed write left in a regular file is cut off again. A device cannot take back what it
  // took: Torn() then says that the last write left a part of itself behind.
  bool Append(const char* Data, std::size_t Size, std::string& Why);
  bool Torn() const { return Tail; }

  // Whether Path names this file still: false once the file was removed or another one stands
  // at the path; true when it cannot be told.
  bool IsAt(const std::string& Path) const;

private:
  intptr_t Native = -1; // the descriptor, or the Windows handle
  std::string Name;
  FileKind What = FileKind::None;
  FileIdentity Id;
  uint64_t Bytes = 0;
  bool Tail = false;
};

} // namespace plat
