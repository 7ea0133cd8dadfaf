// The INI file without a profile API: our own reader, and a writer that changes only the one
// value it writes and replaces the file atomically.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/CriticalSection.h"
#include "platform/Exception.h"
#include "platform/IniFile.h"
#include "platform/IniPath.h"

namespace plat {
namespace {

constexpr std::string_view kCrLf = "\r\n";

// One line of the file: its text and the line break that ended it ("" for a last line without).
struct Line {
  std::size_t Begin = 0;
  std::size_t End = 0; // end of the text, where the line break starts
  std::string_view Break;
};

std::vector<Line> SplitLines(std::string_view Content) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  while (pos < Content.size()) {
    std::size_t nl = Content.find('\n', pos);
    Line line;
    line.Begin = pos;
    if (nl == std::string_view::npos) {
      line.End = Content.size();
      pos = Content.size();
    } else {
      line.End = (nl > pos && Content[nl - 1] == '\r') ? nl - 1 : nl;
      line.Break = Content.substr(line.End, nl + 1 - line.End);
      pos = nl + 1;
    }
    lines.push_back(line);
  }
  return lines;
}

// The section name of a header line "[Name]", if the line is one.
std::optional<std::string_view> SectionOf(std::string_view Text) {
  Text = ini::TrimBlanks(Text);
  if (Text.empty() || Text.front() != '[') return std::nullopt;
  std::size_t close = Text.find(']');
  if (close == std::string_view::npos) return std::nullopt; // malformed: not a header
  return ini::TrimBlanks(Text.substr(1, close - 1));
}

// A key line "Key = Value": the key, and where its value starts and ends within the text.
struct KeyText {
  std::string_view Key;
  std::size_t ValueBegin = 0;
  std::size_t ValueEnd = 0;
};

std::optional<KeyText> KeyOf(std::string_view Text) {
  std::string_view trimmed = ini::TrimBlanks(Text);
  if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '[') return std::nullopt;
  std::size_t eq = Text.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  KeyText k;
  k.Key = ini::TrimBlanks(Text.substr(0, eq));
  if (k.Key.empty()) return std::nullopt;
  k.ValueBegin = eq + 1;
  while (k.ValueBegin < Text.size() && ini::IsBlank(Text[k.ValueBegin])) ++k.ValueBegin;
  k.ValueEnd = Text.size();
  while (k.ValueEnd > k.ValueBegin && ini::IsBlank(Text[k.ValueEnd - 1])) --k.ValueEnd;
  return k;
}

// Where a key stands in the file: the first section of that name and the key's first line in it.
struct Place {
  std::optional<std::size_t> Header;   // line index of the section header
  std::optional<std::size_t> KeyIndex; // line index of the key
  std::size_t LastLine = 0;            // the line a new key goes after: the last key line, or the header
  KeyText Key;
};

Place Find(std::string_view Content, const std::vector<Line>& Lines, std::string_view Section, std::string_view Key) {
  Place place;
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    std::string_view text = Content.substr(Lines[i].Begin, Lines[i].End - Lines[i].Begin);
    if (auto section = SectionOf(text)) {
      if (place.Header) break; // the end of the section we found
      if (ini::EqualsNoCase(*section, Section)) {
        place.Header = i;
        place.LastLine = i;
      }
      continue;
    }
    if (!place.Header) continue;
    if (auto key = KeyOf(text)) {
      place.LastLine = i;
      if (!place.KeyIndex && ini::EqualsNoCase(key->Key, Key)) {
        place.KeyIndex = i;
        place.Key = *key;
      }
    }
  }
  return place;
}

// The value as the profile API hands it out: blanks trimmed, then one pair of quotes removed.
std::string_view ValueText(std::string_view Text) {
  if (Text.size() >= 2 && (Text.front() == '"' || Text.front() == '\'') && Text.back() == Text.front())
    Text = Text.substr(1, Text.size() - 2);
  return Text;
}

// A name that the file could not hold as one header or key, or that would never be found again.
bool IsWritableName(std::string_view Name, std::string_view Forbidden) {
  if (Name.empty() || ini::TrimBlanks(Name).size() != Name.size()) return false;
  return Name.find_first_of(Forbidden) == std::string_view::npos;
}

std::string UpdatedContent(const std::string& Content, const std::string& Section, const std::string& Key,
                           int32_t Value) {
  std::vector<Line> lines = SplitLines(Content);
  std::string_view file = Content;
  std::string value = std::to_string(Value);

  // New lines take the file's own line break; a new file gets the one of Windows.
  std::string_view lineBreak = kCrLf;
  for (const Line& line : lines)
    if (!line.Break.empty()) {
      lineBreak = line.Break;
      break;
    }

  Place place = Find(file, lines, Section, Key);
  std::string out;
  out.reserve(Content.size() + Section.size() + Key.size() + 32);
  if (place.KeyIndex) {
    std::size_t begin = lines[*place.KeyIndex].Begin;
    out.append(file.substr(0, begin + place.Key.ValueBegin));
    out.append(value);
    out.append(file.substr(begin + place.Key.ValueEnd));
  } else if (place.Header) {
    const Line& after = lines[place.LastLine];
    out.append(file.substr(0, after.End));
    out.append(after.Break.empty() ? lineBreak : after.Break);
    out.append(Key).append("=").append(value).append(lineBreak);
    out.append(file.substr(after.End + after.Break.size()));
  } else {
    out = Content;
    if (!out.empty() && out.back() != '\n') out.append(lineBreak);
    out.append("[").append(Section).append("]").append(lineBreak);
    out.append(Key).append("=").append(value).append(lineBreak);
  }
  return out;
}

// Writers of the whole process go one at a time, so no write overwrites another's new value.
TCriticalSection& WriterLock() {
  static TCriticalSection lock;
  return lock;
}

std::string DirectoryOf(const std::string& Path) {
  std::size_t slash = Path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return Path.substr(0, slash);
}

// On Windows "cnf.INI" and "Cnf.ini" are one file: when the exact name is absent, take a file
// of the same directory whose name differs only in case.
std::string MatchCase(const std::string& Path) {
  struct stat st {};
  if (lstat(Path.c_str(), &st) == 0 || errno != ENOENT) return Path;
  std::size_t slash = Path.rfind('/');
  std::string base = slash == std::string::npos ? Path : Path.substr(slash + 1);
  std::string dirName = DirectoryOf(Path);
  DIR* dir = opendir(dirName.c_str());
  if (dir == nullptr) return Path;
  std::string best;
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (ini::EqualsNoCase(name, base) && (best.empty() || name < best)) best = name;
  }
  closedir(dir);
  if (best.empty()) return Path;
  return (slash == std::string::npos ? std::string() : Path.substr(0, slash + 1)) + best;
}

std::string LocateFile(const std::string& FileName) { return MatchCase(ini::ResolveFileName(FileName)); }

[[noreturn]] void Fail(const std::string& Path, const std::string& What, int Error) {
  std::string message = "Unable to write to " + Path + ": " + What;
  if (Error != 0) message += ": " + std::generic_category().message(Error);
  throw EIniFileException(message);
}

class Fd {
public:
  explicit Fd(int fd) : Handle(fd) {}
  ~Fd() {
    if (Handle >= 0) ::close(Handle);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return Handle; }

private:
  int Handle;
};

enum class ReadResult { Read, Missing, Failed };

ReadResult ReadWhole(const std::string& Path, std::string& Content, struct stat& Info, int& Error) {
  Fd fd(::open(Path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    Error = errno;
    return Error == ENOENT ? ReadResult::Missing : ReadResult::Failed;
  }
  if (fstat(fd.get(), &Info) != 0) {
    Error = errno;
    return ReadResult::Failed;
  }
  if (!S_ISREG(Info.st_mode)) {
    Error = S_ISDIR(Info.st_mode) ? EISDIR : EINVAL;
    return ReadResult::Failed;
  }
  Content.clear();
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Error = errno;
      return ReadResult::Failed;
    }
    if (n == 0) return ReadResult::Read;
    Content.append(buffer, static_cast<std::size_t>(n));
  }
}

// A temporary file beside the target, removed again unless it has been renamed into place.
class TempFile {
public:
  explicit TempFile(const std::string& Target) {
    static std::atomic<unsigned> counter{0};
    std::size_t slash = Target.rfind('/');
    std::string prefix = slash == std::string::npos ? std::string() : Target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? Target : Target.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
      Path = prefix + "." + base + "." + std::to_string(getpid()) + "." + std::to_string(counter++) + ".tmp";
      Handle = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (Handle >= 0 || errno != EEXIST) break;
    }
    if (Handle < 0) Fail(Target, "cannot create a temporary file in " + DirectoryOf(Target), errno);
  }
  ~TempFile() {
    if (Handle >= 0) ::close(Handle);
    if (!Committed) ::unlink(Path.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return Handle; }
  const std::string& path() const { return Path; }
  int Close() {
    int rc = ::close(Handle);
    Handle = -1;
    return rc;
  }
  void Commit() { Committed = true; }

private:
  std::string Path;
  int Handle = -1;
  bool Committed = false;
};

void WriteAll(const std::string& Target, int Fd, std::string_view Data) {
  while (!Data.empty()) {
    ssize_t n = ::write(Fd, Data.data(), Data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(Target, "cannot write the temporary file", errno);
    Data.remove_prefix(static_cast<std::size_t>(n));
  }
}

void ReplaceFile(const std::string& Target, const std::string& Content, const struct stat* Old) {
  TempFile temp(Target);
  // The new file keeps the old one's permissions; a new file gets those of the umask.
  if (Old != nullptr) (void)fchmod(temp.fd(), Old->st_mode & 07777);
  WriteAll(Target, temp.fd(), Content);
  if (fsync(temp.fd()) != 0) Fail(Target, "cannot flush the temporary file", errno);
  if (temp.Close() != 0) Fail(Target, "cannot close the temporary file", errno);
  if (::rename(temp.path().c_str(), Target.c_str()) != 0) Fail(Target, "cannot rename the temporary file", errno);
  temp.Commit();
  // Make the rename itself durable; the file is already whole either way.
  Fd dir(::open(DirectoryOf(Target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) (void)fsync(dir.get());
}

} // namespace

TIniFile::TIniFile(std::string FileName) : Name(std::move(FileName)) {}

int32_t TIniFile::ReadInteger(const std::string& Section, const std::string& Key, int32_t Default) const {
  std::string content;
  struct stat info {};
  int error = 0;
  if (ReadWhole(LocateFile(Name), content, info, error) != ReadResult::Read) return Default;
  std::vector<Line> lines = SplitLines(content);
  std::string_view file = content;
  Place place = Find(file, lines, Section, Key);
  if (!place.KeyIndex) return Default;
  std::size_t begin = lines[*place.KeyIndex].Begin;
  std::string_view value =
      ValueText(file.substr(begin + place.Key.ValueBegin, place.Key.ValueEnd - place.Key.ValueBegin));
  int32_t result = 0;
  return ParseIniInteger(std::string(value), result) ? result : Default;
}

void TIniFile::WriteInteger(const std::string& Section, const std::string& Key, int32_t Value) {
  if (!IsWritableName(Section, "]\r\n") || !IsWritableName(Key, "=\r\n") || Key.front() == ';' || Key.front() == '[')
    throw EIniFileException("Unable to write to " + Name + ": invalid section or key name [" + Section + "] " + Key);

  TLockGuard guard(WriterLock());
  std::string path = LocateFile(Name);
  // Follow a symbolic link, so that the file it points to is replaced, not the link.
  char real[PATH_MAX];
  struct stat link {};
  if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && realpath(path.c_str(), real) != nullptr) path = real;

  std::string content;
  struct stat info {};
  int error = 0;
  ReadResult read = ReadWhole(path, content, info, error);
  if (read == ReadResult::Failed && error == EISDIR) Fail(path, "the name is a folder, not a file", 0);
  if (read == ReadResult::Failed) Fail(path, "cannot read the file", error);
  ReplaceFile(path, UpdatedContent(content, Section, Key, Value), read == ReadResult::Read ? &info : nullptr);
}

} // namespace plat
