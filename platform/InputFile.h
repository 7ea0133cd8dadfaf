// A file that a program reads while another process writes, renames or removes it (a trace that
// a running host writes): opened for reading only and sharing everything, so that on Windows the
// writer can still rename and remove it while it is open; read at any offset; told apart from
// the other files that have had its name by its identity. Only regular files open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/FileIdentity.h"

namespace plat {

class InputFile {
public:
  InputFile() = default;
  ~InputFile() { Close(); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // False, with Error saying why, when Path names no regular file that can be read.
  bool Open(const std::string& Path, std::string& Error);
  void Close();
  bool IsOpen() const { return Native != -1; }
  const FileIdentity& Identity() const { return Id; }
  // The open file's size now; -1 when it cannot be told.
  int64_t Size() const;
  // Whether the open file has been removed (on Windows: it goes once the last handle is closed,
  // and its name cannot be used meanwhile).
  bool Removed() const;
  // Up to Count bytes from Offset on: how many were read (0 at the end), -1 when the read failed.
  int64_t ReadAt(uint64_t Offset, char* Buffer, std::size_t Count) const;
  // The next Count bytes after those read so far: how many (0 at the end), -1 when the read
  // failed (Why says so).
  long Read(char* Buffer, std::size_t Count, std::string& Why) {
    const int64_t n = ReadAt(Next, Buffer, Count);
    if (n < 0) {
      Why = "cannot be read";
      return -1;
    }
    Next += static_cast<uint64_t>(n);
    return static_cast<long>(n);
  }

private:
  FileIdentity Id;
  intptr_t Native = -1; // the descriptor, or the Windows handle
  uint64_t Next = 0;    // where Read goes on
};

// What Path names now, without keeping it open: false when there is no file to be read there
// (none, or one being removed).
bool LookAt(const std::string& Path, FileIdentity& Id, uint64_t& Size);

} // namespace plat
