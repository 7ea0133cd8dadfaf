/*
 * Words figures, counts and status codes, and measures, cuts, pads and wraps UTF-8 text by
 * characters. Width and Cut tell characters apart by their first bytes, and Pad and Wrap build on
 * both.
 */
#include "board/Wording.h"

#include <cstdio>

namespace board {

std::string Figure(int64_t Hundredths) {
  char buf[32];
  const int64_t a = Hundredths < 0 ? -Hundredths : Hundredths;
  // The sign is written apart, since -5 / 100 is 0 and would lose it: -5 gives "-0.05".
  std::snprintf(buf, sizeof buf, "%s%lld.%02lld", Hundredths < 0 ? "-" : "", static_cast<long long>(a / 100),
                static_cast<long long>(a % 100));
  return buf;
}

std::string Counted(long long N, std::string_view One, std::string_view Many) {
  std::string s = std::to_string(N) + " ";
  if (N == 1) return s.append(One);
  if (!Many.empty()) return s.append(Many);
  return s.append(One).append("s");
}

std::string StatusName(uint8_t Code) {
  switch (Code) {
  case 0xE1:
    return "authorised";
  case 0xD9:
    return "filling";
  case 0xD1:
    return "stopped";
  case 0xC0:
    return "idle";
  default:
    break;
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "state %02X", Code);
  return buf;
}

namespace {

// UTF-8 bytes of the form 10xxxxxx continue a character started by an earlier byte.
bool Continues(char C) { return (static_cast<unsigned char>(C) & 0xC0) == 0x80; }

} // namespace

std::size_t Width(std::string_view Utf8) {
  std::size_t n = 0;
  for (char c : Utf8) n += !Continues(c);
  return n;
}

std::string Cut(std::string_view Utf8, std::size_t Columns) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < Utf8.size(); ++i) {
    if (Continues(Utf8[i])) continue;
    // Stops at the first byte of the character after the last one wanted, so the continuation
    // bytes of the kept one stay with it.
    if (n++ == Columns) return std::string(Utf8.substr(0, i));
  }
  return std::string(Utf8);
}

std::string Pad(std::string_view Utf8, std::size_t Columns) {
  std::string out = Cut(Utf8, Columns);
  const std::size_t w = Width(out);
  if (w < Columns) out.append(Columns - w, ' ');
  return out;
}

std::vector<std::string> Wrap(std::string_view Utf8, std::size_t W, std::string_view Indent, std::string_view First) {
  std::vector<std::string> lines;
  std::string line(First); // the line being filled, with its indent
  bool hasWord = false;
  std::size_t pos = 0;
  while (pos < Utf8.size()) {
    const std::size_t space = Utf8.find(' ', pos);
    std::string_view word = Utf8.substr(pos, space == std::string_view::npos ? std::string_view::npos : space - pos);
    pos = space == std::string_view::npos ? Utf8.size() : space + 1;
    if (word.empty()) continue;
    const std::string candidate = line + (hasWord ? " " : "") + std::string(word);
    if (Width(candidate) <= W) {
      line = candidate;
      hasWord = true;
      continue;
    }
    if (hasWord) {
      lines.push_back(line);
      line = std::string(Indent);
    }
    // Fills lines with pieces of a word too long for one. The second test asks for room beside the
    // indent: without it Cut would give empty pieces and the loop would not end.
    while (Width(line) + Width(word) > W && W > Width(line)) {
      const std::string piece = Cut(word, W - Width(line));
      lines.push_back(line + piece);
      word.remove_prefix(piece.size());
      line = std::string(Indent);
    }
    line += std::string(word);
    hasWord = !word.empty();
  }
  // An empty text still gives one line, holding just First.
  if (hasWord || lines.empty()) lines.push_back(line);
  return lines;
}

} // namespace board
