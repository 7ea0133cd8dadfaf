// A file that a console program (the demo) writes a record into: opened without ever waiting
// for it, told apart from the other files the program writes whatever names it has, and emptied
// only once the program has decided to write it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/Console.h"
#include "platform/FileIdentity.h"

namespace plat {

// The file behind standard output or standard error.
FileIdentity IdentityOf(ConsoleStream Stream);

class OutputFile {
public:
  OutputFile() = default;
  // A file that Open created and Start never took is removed again: nothing is left of it.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens Path for writing, creating it when it is missing, without emptying it. Never waits: a
  // FIFO that nothing reads, or a device that would keep the open waiting, fails at once. False,
  // with Error saying why, when it cannot be opened.
  bool Open(const std::string& Path, std::string& Error);
  const FileIdentity& Identity() const { return Id; }
  // What the file is when it is no regular file ("a FIFO", "a device" ...), once open or when an
  // open failed on it; null for a regular one.
  const char* NotRegular() const { return Irregular; }
  // Empties a regular file and hands its stream over (text mode on Windows) to the caller, who
  // closes it; null when that fails, with Error saying why.
  std::FILE* Start(std::string& Error);

private:
  std::string Name;
  FileIdentity Id;
  bool Created = false;
  const char* Irregular = nullptr;
  intptr_t Native = -1; // the descriptor, or the Windows handle; -1 when none is open
};

} // namespace plat
