#include "platform/posix/IniJournal.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace plat::ini {
namespace {

// The journal's first and last lines: comments, like every line of it.
constexpr std::string_view kLead = " \n";
constexpr std::string_view kBegin = ";VESK write in place: ";
constexpr std::string_view kEnd = ";VESK write in place done: ";

// FNV-1a, 64 bits: it tells a journal cut short or half on disk from a whole one.
uint64_t Hash(std::string_view Text) {
  uint64_t h = 14695981039346656037ull;
  for (char c : Text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

std::string Hex(uint64_t Value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, Value >>= 4) text[static_cast<std::size_t>(i)] = kDigits[Value & 15];
  return text;
}

bool ParseHex(std::string_view Text, uint64_t& Value) {
  if (Text.size() != 16) return false;
  Value = 0;
  for (char c : Text) {
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    Value = Value << 4 | static_cast<uint64_t>(d);
  }
  return true;
}

bool ParseSize(std::string_view Text, std::size_t& Value) {
  if (Text.empty() || Text.size() > 18) return false;
  Value = 0;
  for (char c : Text) {
    if (c < '0' || c > '9') return false;
    Value = Value * 10 + static_cast<std::size_t>(c - '0');
  }
  return true;
}

// The fields of a line after its fixed start, one blank between each.
std::optional<std::vector<std::string_view>> Fields(std::string_view Line, std::string_view Start, std::size_t Count) {
  if (Line.substr(0, Start.size()) != Start) return std::nullopt;
  Line.remove_prefix(Start.size());
  std::vector<std::string_view> fields;
  for (std::size_t blank; (blank = Line.find(' ')) != std::string_view::npos; Line.remove_prefix(blank + 1))
    fields.push_back(Line.substr(0, blank));
  fields.push_back(Line);
  if (fields.size() != Count) return std::nullopt;
  return fields;
}

// The first line: the old file's length and hash, where the new content first differs from it,
// and the new content's length.
struct Header {
  std::size_t OldSize = 0;
  uint64_t OldHash = 0;
  std::size_t Keep = 0;
  std::size_t NewSize = 0;
};

std::optional<Header> ParseHeader(std::string_view Line) {
  const auto f = Fields(Line, kBegin, 4);
  Header h;
  if (!f || !ParseSize((*f)[0], h.OldSize) || !ParseHex((*f)[1], h.OldHash) || !ParseSize((*f)[2], h.Keep) ||
      !ParseSize((*f)[3], h.NewSize) || h.Keep > std::min(h.OldSize, h.NewSize))
    return std::nullopt;
  return h;
}

// Where a journal of this header starts: where neither the old file nor the new one reaches.
std::size_t JournalStart(const Header& H) { return std::max(H.OldSize, H.NewSize); }

// The last line: the hash of the journal's content and the journal's length up to that line.
struct Footer {
  uint64_t TailHash = 0;
  std::size_t Length = 0;
};

std::optional<Footer> ParseFooter(std::string_view Line) {
  const auto f = Fields(Line, kEnd, 2);
  Footer e;
  if (!f || !ParseHex((*f)[0], e.TailHash) || !ParseSize((*f)[1], e.Length)) return std::nullopt;
  return e;
}

// The start of the last line of Text, which ends with a line break.
std::optional<std::size_t> LastLineStart(std::string_view Text) {
  if (Text.size() < 2 || Text.back() != '\n') return std::nullopt;
  const std::size_t before = Text.rfind('\n', Text.size() - 2);
  if (before == std::string_view::npos) return std::nullopt;
  return before + 1;
}

} // namespace

std::size_t FirstChange(std::string_view Old, std::string_view New) {
  const std::size_t limit = std::min(Old.size(), New.size());
  return static_cast<std::size_t>(
      std::mismatch(Old.begin(), Old.begin() + static_cast<std::ptrdiff_t>(limit), New.begin()).first - Old.begin());
}

std::string JournalFor(std::string_view Old, std::string_view New) {
  const std::size_t keep = FirstChange(Old, New);
  const std::string_view tail = New.substr(keep);
  // Blanks up to where the new content ends: they join the old file's last line, whose meaning
  // trailing blanks never change, and the new content may overwrite them.
  std::string out(std::max(Old.size(), New.size()) - Old.size(), ' ');
  const std::size_t start = out.size();
  out.append(kLead);
  out.append(kBegin)
      .append(std::to_string(Old.size()))
      .append(" ")
      .append(Hex(Hash(Old)))
      .append(" ")
      .append(std::to_string(keep))
      .append(" ")
      .append(std::to_string(New.size()))
      .append("\n");
  // Each line of the content as a comment: its bytes after a ';', up to the same '\n'.
  for (std::string_view rest = tail;;) {
    const std::size_t nl = rest.find('\n');
    out.append(";").append(rest.substr(0, nl)).append("\n");
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  const std::size_t length = out.size() - start;
  out.append(kEnd).append(Hex(Hash(tail))).append(" ").append(std::to_string(length)).append("\n");
  if (out.size() - start > kJournalMax) return {};
  return out;
}

std::optional<std::size_t> JournalSpan(std::string_view LastBytes) {
  const auto last = LastLineStart(LastBytes);
  if (!last) return std::nullopt;
  const auto footer = ParseFooter(LastBytes.substr(*last, LastBytes.size() - 1 - *last));
  if (!footer || footer->Length > kJournalMax) return std::nullopt;
  const std::size_t span = footer->Length + (LastBytes.size() - *last);
  if (span > kJournalMax) return std::nullopt;
  return span;
}

std::optional<Journal> ReadJournal(std::string_view Span, std::size_t At) {
  if (Span.substr(0, kLead.size()) != kLead) return std::nullopt;
  const std::size_t headerEnd = Span.find('\n', kLead.size());
  const auto last = LastLineStart(Span);
  if (headerEnd == std::string_view::npos || !last || *last <= headerEnd) return std::nullopt;
  const auto header = ParseHeader(Span.substr(kLead.size(), headerEnd - kLead.size()));
  const auto footer = ParseFooter(Span.substr(*last, Span.size() - 1 - *last));
  if (!header || !footer || JournalStart(*header) != At || footer->Length != *last) return std::nullopt;

  // The content's lines, each without the ';' before it; the body ends with a line break.
  Journal j;
  j.Keep = header->Keep;
  std::string_view body = Span.substr(headerEnd + 1, *last - headerEnd - 1);
  if (body.empty()) return std::nullopt;
  for (bool first = true; !body.empty(); first = false) {
    const std::size_t nl = body.find('\n');
    if (body.front() != ';') return std::nullopt;
    if (!first) j.Tail.push_back('\n');
    j.Tail.append(body.substr(1, nl - 1));
    body.remove_prefix(nl + 1);
  }
  if (j.Tail.size() != header->NewSize - header->Keep || Hash(j.Tail) != footer->TailHash) return std::nullopt;
  return j;
}

Settled Settle(std::string_view File) {
  Settled s;
  const std::string_view last = File.substr(File.size() - std::min(File.size(), kJournalEndMax));
  if (const auto span = JournalSpan(last); span && *span <= File.size()) {
    if (auto j = ReadJournal(File.substr(File.size() - *span), File.size() - *span)) {
      s.State = Settled::Left::Whole;
      s.Content = std::string(File.substr(0, j->Keep)) + j->Tail;
      s.Pending = std::move(*j);
      return s;
    }
  }
  // The start of a journal: its first line names the old file, which is still whole before it,
  // followed by nothing but the blanks that the journal brought.
  const std::string marker = std::string(kLead) + std::string(kBegin);
  for (std::size_t at = File.find(marker); at != std::string_view::npos; at = File.find(marker, at + 1)) {
    const std::size_t end = File.find('\n', at + kLead.size());
    if (end == std::string_view::npos) break;
    const auto header = ParseHeader(File.substr(at + kLead.size(), end - at - kLead.size()));
    if (!header || JournalStart(*header) != at) continue;
    const std::string_view filler = File.substr(header->OldSize, at - header->OldSize);
    if (filler.find_first_not_of(' ') != std::string_view::npos) continue;
    if (Hash(File.substr(0, header->OldSize)) != header->OldHash) continue;
    s.State = Settled::Left::Part;
    s.Content = File.substr(0, header->OldSize);
    return s;
  }
  s.Content = File;
  return s;
}

} // namespace plat::ini
