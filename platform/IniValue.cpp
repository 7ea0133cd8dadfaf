/*
 * Prepares the raw text of an INI file for use: it trims blanks, folds ASCII letter case, turns a
 * file name into a path and parses signed 32-bit integers. EqualsNoCase and FoldCase share one
 * folding routine, so two texts are equal for the first exactly when the second gives the same
 * result for both. No state is kept between calls.
 */
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/IniFile.h"
#include "platform/IniPath.h"
#include "platform/WindowsDirectory.h"

namespace plat {
namespace ini {

std::string_view TrimBlanks(std::string_view Text) {
  while (!Text.empty() && IsBlank(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && IsBlank(Text.back())) Text.remove_suffix(1);
  return Text;
}

namespace {
constexpr char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
} // namespace

bool EqualsNoCase(std::string_view A, std::string_view B) {
  return A.size() == B.size() &&
         std::equal(A.begin(), A.end(), B.begin(), [](char a, char b) { return FoldAscii(a) == FoldAscii(b); });
}

std::string FoldCase(std::string_view Text) {
  std::string folded(Text);
  for (char& c : folded) c = FoldAscii(c);
  return folded;
}

std::string ResolveFileName(const std::string& FileName) {
  std::string path = FileName;
  std::replace(path.begin(), path.end(), '\\', '/');
  // A name with any separator, even a relative "./a.ini", counts as a path and is not moved to the
  // Windows directory.
  if (path.find('/') != std::string::npos) return path;

  std::string windows = WindowsDirectory();
  if (windows.empty()) return path; // no Windows directory: the name as it is, in the current directory
  std::replace(windows.begin(), windows.end(), '\\', '/');
  if (windows.back() != '/') windows += '/';
  return windows + path;
}

} // namespace ini

namespace {
int DigitValue(char c, int Base) {
  int d = -1;
  if (c >= '0' && c <= '9')
    d = c - '0';
  else if (c >= 'a' && c <= 'f')
    d = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    d = c - 'A' + 10;
  // A digit too large for the base is refused too: 'a' gives 10, valid in base 16 but -1 in base
  // 10.
  return d < Base ? d : -1;
}
} // namespace

bool ParseIniInteger(const std::string& Text, int32_t& Value) {
  std::string_view s = ini::TrimBlanks(Text);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s.front() == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  // A sign or prefix alone ("-", "$", "0x") is no number. Value stays untouched on every failure.
  if (s.empty()) return false;

  // The magnitude may reach 2^31 for the most negative value; stop as soon as it passes that.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t magnitude = 0;
  for (char c : s) {
    int d = DigitValue(c, base);
    if (d < 0) return false;
    magnitude = magnitude * base + d;
    // Checked at each digit, so the product stays far below the int64_t limit however long the
    // text is. "$FFFFFFFF" is refused here and does not wrap to -1.
    if (magnitude > kLimit) return false;
  }
  int64_t v = negative ? -magnitude : magnitude;
  // 2147483648 gets through the loop and is refused here, while -2147483648 fits.
  if (v > std::numeric_limits<int32_t>::max()) return false;
  Value = static_cast<int32_t>(v);
  return true;
}

} // namespace plat
