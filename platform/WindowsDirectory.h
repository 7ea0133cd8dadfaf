// The Windows directory, where the mode file lives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace plat {

// As the Win32 call: copies the directory with its terminating NUL into Buffer and returns its
// length without the NUL; when Size is too small, returns the size needed (with the NUL) and
// leaves the buffer unspecified; 0 on failure.
// Off Windows: the value of WINDIR when it is set and not empty, else the current directory.
uint32_t GetWindowsDirectoryA(char* Buffer, uint32_t Size);

// The whole Windows directory, however long (asked again with the size the call reports);
// empty when it cannot be obtained.
std::string WindowsDirectory();

// From now on WindowsDirectory() gives Dir (none: the platform's again): for a program that runs
// the driver's code on a mode file of its own (the replay), never the station's. The library
// itself never calls it.
void OverrideWindowsDirectory(std::optional<std::string> Dir);

} // namespace plat
