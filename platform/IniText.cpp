#include "platform/IniText.h"

#include "platform/IniFile.h"
#include "platform/IniPath.h"

namespace plat::ini {
namespace {

constexpr std::string_view kCrLf = "\r\n";

// The section name of a header line "[Name]", if the line is one.
std::optional<std::string_view> SectionOf(std::string_view Text) {
  Text = TrimBlanks(Text);
  if (Text.empty() || Text.front() != '[') return std::nullopt;
  std::size_t close = Text.find(']');
  if (close == std::string_view::npos) return std::nullopt; // malformed: not a header
  return TrimBlanks(Text.substr(1, close - 1));
}

// A key line "Key = Value": the key, and where its value starts and ends within the text.
struct KeyText {
  std::string_view Key;
  std::size_t ValueBegin = 0;
  std::size_t ValueEnd = 0;
};

std::optional<KeyText> KeyOf(std::string_view Text) {
  std::string_view trimmed = TrimBlanks(Text);
  if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '[') return std::nullopt;
  std::size_t eq = Text.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  KeyText k;
  k.Key = TrimBlanks(Text.substr(0, eq));
  if (k.Key.empty()) return std::nullopt;
  k.ValueBegin = eq + 1;
  while (k.ValueBegin < Text.size() && IsBlank(Text[k.ValueBegin])) ++k.ValueBegin;
  k.ValueEnd = Text.size();
  while (k.ValueEnd > k.ValueBegin && IsBlank(Text[k.ValueEnd - 1])) --k.ValueEnd;
  return k;
}

// The value as the profile API hands it out: blanks trimmed, then one pair of quotes removed.
std::string_view ValueText(std::string_view Text) {
  if (Text.size() >= 2 && (Text.front() == '"' || Text.front() == '\'') && Text.back() == Text.front())
    Text = Text.substr(1, Text.size() - 2);
  return Text;
}

// Section and key names never hold a line break, so the pair is one string.
std::string PairId(std::string_view Section, std::string_view Key) {
  std::string id = FoldCase(Section);
  id += '\n';
  id += FoldCase(Key);
  return id;
}

bool IsWritableName(std::string_view Name, std::string_view Forbidden) {
  if (Name.empty() || TrimBlanks(Name).size() != Name.size()) return false;
  return Name.find_first_of(Forbidden) == std::string_view::npos;
}

// One line of a whole text: its text, and the line break that ended it ("" for a last line
// without). A '\r' before the '\n' belongs to the break.
struct LineAt {
  std::size_t Begin = 0;
  std::size_t End = 0; // end of the text, where the break starts
  std::size_t Next = 0;
  std::string_view Break;
};

LineAt LineFrom(std::string_view Content, std::size_t Begin) {
  LineAt line;
  line.Begin = Begin;
  std::size_t nl = Content.find('\n', Begin);
  if (nl == std::string_view::npos) {
    line.End = line.Next = Content.size();
    return line;
  }
  line.End = (nl > Begin && Content[nl - 1] == '\r') ? nl - 1 : nl;
  line.Next = nl + 1;
  line.Break = Content.substr(line.End, line.Next - line.End);
  return line;
}

} // namespace

void Values::Read(std::string_view Piece) {
  while (!Piece.empty()) {
    std::size_t nl = Piece.find('\n');
    if (nl == std::string_view::npos) {
      Partial.append(Piece);
      return;
    }
    std::string_view text = Piece.substr(0, nl);
    if (!Partial.empty()) {
      Partial.append(text);
      text = Partial;
    }
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    Line(text);
    Partial.clear();
    Piece.remove_prefix(nl + 1);
  }
}

void Values::End() {
  // A last line without its break keeps every byte, a final '\r' too.
  if (!Partial.empty()) Line(Partial);
  Partial.clear();
  Partial.shrink_to_fit();
}

void Values::Line(std::string_view Text) {
  if (auto section = SectionOf(Text)) {
    // A section met again adds nothing: the profile API reads the first of a name only.
    std::string name = FoldCase(*section);
    if (Sections.insert(name).second)
      Current = std::move(name);
    else
      Current.reset();
    return;
  }
  if (!Current) return;
  auto key = KeyOf(Text);
  if (!key) return;
  std::string id = *Current;
  id += '\n';
  id += FoldCase(key->Key);
  if (Found.count(id) != 0) return; // the first line of a key counts
  std::string_view value = ValueText(Text.substr(key->ValueBegin, key->ValueEnd - key->ValueBegin));
  int32_t integer = 0;
  std::string text(value);
  const bool isInteger = ParseIniInteger(text, integer);
  Found.emplace(std::move(id), Value{isInteger ? std::optional(integer) : std::nullopt, std::move(text)});
}

std::optional<int32_t> Values::Integer(std::string_view Section, std::string_view Key) const {
  auto it = Found.find(PairId(Section, Key));
  return it == Found.end() ? std::nullopt : it->second.Integer;
}

std::optional<std::string> Values::Text(std::string_view Section, std::string_view Key) const {
  auto it = Found.find(PairId(Section, Key));
  return it == Found.end() ? std::nullopt : std::optional(it->second.Text);
}

bool IsWritableSection(std::string_view Section) { return IsWritableName(Section, "]\r\n"); }

bool IsWritableKey(std::string_view Key) {
  return IsWritableName(Key, "=\r\n") && Key.front() != ';' && Key.front() != '[';
}

std::string WithValue(std::string_view Content, std::string_view Section, std::string_view Key, int32_t Value) {
  const std::string value = std::to_string(Value);

  // New lines take the file's own line break: that of its first line.
  const LineAt first = LineFrom(Content, 0);
  const std::string_view lineBreak = first.Break.empty() ? kCrLf : first.Break;

  // One pass up to the end of the first section of that name: the key's first line in it, and
  // the line a new key goes after (the section's last key line, or its header).
  bool inSection = false;
  std::optional<KeyText> key;
  std::size_t keyLine = 0;
  LineAt after;
  for (std::size_t pos = 0; pos < Content.size();) {
    const LineAt line = LineFrom(Content, pos);
    pos = line.Next;
    const std::string_view text = Content.substr(line.Begin, line.End - line.Begin);
    if (auto section = SectionOf(text)) {
      if (inSection) break; // the end of the section we found
      if (EqualsNoCase(*section, Section)) {
        inSection = true;
        after = line;
      }
      continue;
    }
    if (!inSection) continue;
    if (auto k = KeyOf(text)) {
      after = line;
      if (EqualsNoCase(k->Key, Key)) {
        key = k;
        keyLine = line.Begin;
        break;
      }
    }
  }

  std::string out;
  out.reserve(Content.size() + Section.size() + Key.size() + value.size() + 8);
  if (key) {
    out.append(Content.substr(0, keyLine + key->ValueBegin));
    out.append(value);
    out.append(Content.substr(keyLine + key->ValueEnd));
  } else if (inSection) {
    out.append(Content.substr(0, after.End));
    out.append(after.Break.empty() ? lineBreak : after.Break);
    out.append(Key).append("=").append(value).append(lineBreak);
    out.append(Content.substr(after.Next));
  } else {
    out.append(Content);
    if (!out.empty() && out.back() != '\n') out.append(lineBreak);
    out.append("[").append(Section).append("]").append(lineBreak);
    out.append(Key).append("=").append(value).append(lineBreak);
  }
  return out;
}

} // namespace plat::ini
