// The names of files in their folders: what stands at a name, the file that a symbolic link
// leads to, whether two names name one file, and names moved and removed. What the trace's
// rotation needs, on both platforms alike.
#pragma once

#include <cstdint>
#include <string>

#include "platform/FileKind.h"
#include "platform/FileIdentity.h"

namespace plat {

struct FileEntry {
  FileKind Kind = FileKind::None; // None: nothing there (or nothing that can be seen)
  uint64_t Size = 0;
  FileIdentity Id;
};

// What stands at Path, a link followed.
FileEntry EntryAt(const std::string& Path);
// The same without the identity, which takes Windows longer to tell.
FileEntry KindAndSizeAt(const std::string& Path);

// The name of the file that Path's symbolic links lead to, in the end (one leading to a file
// still to be made included); Path itself when it is no link.
std::string LinkedPath(const std::string& Path);

// Whether A and B name one file: the same file behind both, or, where there is none yet, one
// name once the links are followed and the spelling is made whole (the current folder, "." and
// "..", and on Windows the case and the slashes).
bool NamesOneFile(const std::string& A, const std::string& B);

// Moves From to To, replacing a file at To. False, with Why, when it cannot.
bool RenameFile(const std::string& From, const std::string& To, std::string& Why);
// Removes the file at Path; true also when there was none.
bool RemoveFile(const std::string& Path, std::string& Why);

} // namespace plat
