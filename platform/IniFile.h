// The INI file of the platform: read an integer or a text with a default, write an integer.
//
// Win32: the profile API. Elsewhere: our own reader and writer. The reader reads the file once
// per object and keeps only its integer values. The writer keeps every other byte, writes through
// a temporary file and an atomic rename, keeps the file's owner and permissions, and takes turns
// with the folder's other writers, in any process, waiting for them 10 s at most in all. Where
// the folder takes no temporary file (no write permission on it, while the file may be written),
// the writer changes the file in place, behind a journal, so that a write stopped at any point
// leaves a file that the reader takes for the old content or the new one, never a part of either
// (platform/posix/IniJournal.h); readers wait for such a write as writers wait. A symbolic link stays: the write
// changes the file it leads to, or creates that file when it is missing. A backslash in the name stands for the path
// separator, and a name without a directory lives in the Windows directory, as with the profile API.
//
// A file that cannot be read (no permission, a FIFO, device or folder in its place) reads as
// missing, without ever waiting on it. A write to it raises, and so does a write to a read-only
// file (no write permission bit, whoever writes, as Windows' read-only attribute) or to a file
// whose owner the replacement could not keep; the file stays as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/CriticalSection.h"
#include "vesk/Exceptions.h"

// An INI file that could not be written: "Unable to write to <file>: <why>". Its type information
// leaves the library with the others': the driver drops it, but the dialog's click raises it.
//
// The file's name is in the file system's encoding, while the rest of the message is Windows-1251
// bytes; NameAt and NameLength say where in Message the name lies, so that the C interface can
// convert each part on its own.
class VESK_VISIBLE EIniFileException : public Exception {
public:
  EIniFileException(const std::string& FileName, const std::string& Why)
      : Exception(std::string(kPrefix) + FileName + ": " + Why), NameAt(sizeof kPrefix - 1),
        NameLength(FileName.size()) {}
  // A message that names no file.
  explicit EIniFileException(std::string Text) : Exception(std::move(Text)) {}

  std::size_t NameAt = 0;
  std::size_t NameLength = 0; // 0: the message names no file

private:
  static constexpr char kPrefix[] = "Unable to write to ";
};

namespace plat {

namespace ini {
class Values;
}

class TIniFile {
public:
  explicit TIniFile(std::string FileName);
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  // A missing file, section or key, or a value that is not an integer, reads as Default.
  // Off Windows the answers come from what the object's first read found, so that the 32 modes
  // a driver reads at its creation cost one read and come from one state of the file; the
  // object's own WriteInteger makes the next read look again. A new object sees what others wrote.
  int32_t ReadInteger(const std::string& Section, const std::string& Key, int32_t Default) const;
  // The value's text (blanks around it and one pair of quotes taken off), Default when the file,
  // section or key is missing; read as ReadInteger reads.
  std::string ReadString(const std::string& Section, const std::string& Key, const std::string& Default) const;

  // Raises EIniFileException when the file cannot be written.
  void WriteInteger(const std::string& Section, const std::string& Key, int32_t Value);

  const std::string& FileName() const { return Name; }

private:
  std::string Name;
  mutable TCriticalSection ReadLock;               // guards Read, for readers on several threads
  mutable std::shared_ptr<const ini::Values> Read; // off Windows: what the first read found
};

// The integer of an INI value: surrounding blanks skipped, an optional sign, then decimal digits
// or a hex number written $1F or 0x1F; the whole value must be that and fit 32 bits.
bool ParseIniInteger(const std::string& Text, int32_t& Value);

} // namespace plat
