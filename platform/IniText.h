// The text of an INI file as the profile API reads it: lines, section headers, keys and values.
// What a read keeps of a file, and a file's text with one value set. No file access here: the
// side without a profile API reads and writes files with it. Internal to the platform layer and
// its tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace plat::ini {

// The values of one INI text, taken in as the text arrives, in pieces of any size. Only the
// line being assembled is kept besides the values: a file of millions of blank lines costs
// nothing. As the profile API reads: the first section of a name counts, and in it the first
// line of a key.
class Values {
public:
  void Read(std::string_view Piece);
  void End(); // the last line, when the text does not end with a line break

  // The key's integer; nothing when the key is missing or its value is no integer.
  std::optional<int32_t> Integer(std::string_view Section, std::string_view Key) const;
  // The key's value as the profile API hands it out; nothing when the key is missing.
  std::optional<std::string> Text(std::string_view Section, std::string_view Key) const;

private:
  void Line(std::string_view Text);

  std::string Partial;                      // a line whose break has not arrived yet
  std::unordered_set<std::string> Sections; // every section met, in lower case
  std::optional<std::string> Current;       // the section whose keys count, in lower case
  struct Value {
    std::optional<int32_t> Integer;
    std::string Text;
  };
  std::unordered_map<std::string, Value> Found; // by "section\nkey" in lower case
};

// Names that a file can hold as one header or one key line and that a read finds again.
bool IsWritableSection(std::string_view Section);
bool IsWritableKey(std::string_view Key);

// Content with the key's value set to Value and every other byte kept: the value replaced in
// place, or a key line added after the section's last key, or the section added at the end. New
// lines take the file's own line break; a new file gets the one of Windows.
std::string WithValue(std::string_view Content, std::string_view Section, std::string_view Key, int32_t Value);

} // namespace plat::ini
