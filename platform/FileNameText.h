// A file's name as the file system spells it (off Windows UTF-8 bytes, on Windows the ANSI code
// page), in the encodings that a host reads the driver's texts in.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// The name as UTF-8; a sequence the file system's encoding cannot read becomes U+FFFD.
std::string FileNameToUtf8(std::string_view Name);
// The name as Windows-1251; a character that code page lacks becomes '?'.
std::string FileNameTo1251(std::string_view Name);

} // namespace plat
