// Helpers of the INI file: blanks, ASCII case folding, the file name as the profile API would
// resolve it, and the writers' wait. Internal to the platform layer and its tests.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace plat::ini {

// The blanks that the profile API trims around names and values.
constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view Text);

// Section, key and file names compare as the profile API compares them, ignoring ASCII case.
bool EqualsNoCase(std::string_view A, std::string_view B);
std::string FoldCase(std::string_view Text); // ASCII letters in lower case, as EqualsNoCase compares

// The path of an INI file named as on Windows: each backslash becomes '/', and a name without a
// directory part lives in the Windows directory. Used where there is no profile API to do it.
std::string ResolveFileName(const std::string& FileName);

// Off Windows the writers of one folder, in every process, take turns on a lock that any process
// able to read the folder can take as well; one that never lets go must not stop every driver's
// writes, so a writer waits this long at most (10 s) in all, its turn among the writers of its
// own process included, then fails. Returns the previous limit; tests shorten it. No use on
// Windows, where the profile API does the locking.
std::chrono::milliseconds SetWriterLockWait(std::chrono::milliseconds Limit);

} // namespace plat::ini
