// Helpers that both sides of the INI file share: blanks, ASCII case folding, and the file name
// as the profile API would resolve it. Internal to the platform layer and its tests.
#pragma once

#include <string>
#include <string_view>

namespace plat::ini {

// The blanks that the profile API trims around names and values.
constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view Text);

// Section, key and file names compare as the profile API compares them, ignoring ASCII case.
bool EqualsNoCase(std::string_view A, std::string_view B);

// The path of an INI file named as on Windows: each backslash becomes '/', and a name without a
// directory part lives in the Windows directory. Used where there is no profile API to do it.
std::string ResolveFileName(const std::string& FileName);

} // namespace plat::ini
