// libFuzzer target: the POSIX INI reader and writer on a file of any content.
//
// The input is the whole file. Four integers are written in turn (an existing-looking key, the
// same key in other letter case, a key of another section, a key of a new section); after each
// write every other line of the file is still there, in order, with the same text, the lines
// that changed are only the written key's line (and the header of a section the write created),
// and the key reads back as written. The reader's values are the same when the text reaches it in
// two pieces cut anywhere (a file reaches it in pieces of 64 KiB).
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/IniText.h"
#include "platform/posix/IniJournal.h"

namespace {

[[noreturn]] void Fail(const std::string& What) {
  std::fprintf(stderr, "INI fuzz: %s\n", What.c_str());
  std::abort();
}

std::string Directory() {
  static const std::string dir = [] {
    // tmpfs where there is one: the writer syncs every file it writes.
    std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/vesk-fuzz-ini-XXXXXX" : "/tmp/vesk-fuzz-ini-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp failed");
    return pattern;
  }();
  static const bool cleanup = [] {
    std::atexit([] {
      ::unlink((dir + "/cnf.INI").c_str());
      ::rmdir(dir.c_str());
    });
    return true;
  }();
  (void)cleanup;
  return dir;
}

void WriteRaw(const std::string& Path, std::string_view Content) {
  int fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot create the input file");
  while (!Content.empty()) {
    ssize_t n = ::write(fd, Content.data(), Content.size());
    if (n <= 0) Fail("cannot write the input file");
    Content.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

std::string ReadRaw(const std::string& Path) {
  std::string content;
  int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot read the file back");
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) content.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return content;
}

// The lines' texts: split at '\n', without the carriage returns that end them. (A last line
// that ends in a bare '\r' gets its '\n' when a line is added after it; that '\r' then belongs
// to the line break, which changes no text that a reader sees on Windows.)
std::vector<std::string_view> Lines(std::string_view Content) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < Content.size()) {
    std::size_t nl = Content.find('\n', pos);
    std::string_view line = Content.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return lines;
}

std::string_view Trim(std::string_view Text) {
  while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t')) Text.remove_prefix(1);
  while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t')) Text.remove_suffix(1);
  return Text;
}

bool SameNoCase(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i) {
    auto a = static_cast<unsigned char>(A[i]);
    auto b = static_cast<unsigned char>(B[i]);
    if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// A line "Key = Value" of this key (in any letter case), and its value.
bool KeyLine(std::string_view Line, std::string_view Key, std::string_view* Value) {
  std::size_t eq = Line.find('=');
  if (eq == std::string_view::npos || !SameNoCase(Trim(Line.substr(0, eq)), Key)) return false;
  if (Value != nullptr) *Value = Trim(Line.substr(eq + 1));
  return true;
}

void CheckWrite(const std::string& Path, const std::string& Section, const std::string& Key, int32_t Value) {
  const std::string before = ReadRaw(Path);
  try {
    plat::TIniFile(Path).WriteInteger(Section, Key, Value);
  } catch (const EIniFileException& e) {
    Fail("a write into a writable file failed: " + e.Message);
  }
  const std::string after = ReadRaw(Path);

  // The changed block: what lies between the longest common run of lines at the start and at
  // the end. Everything outside it is the old file's lines, untouched.
  const std::vector<std::string_view> a = Lines(before);
  const std::vector<std::string_view> b = Lines(after);
  const std::size_t limit = a.size() < b.size() ? a.size() : b.size();
  std::size_t head = 0;
  while (head < limit && a[head] == b[head]) ++head;
  std::size_t tail = 0;
  while (head + tail < limit && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
  const std::size_t oldCount = a.size() - head - tail;
  const std::size_t newCount = b.size() - head - tail;
  const std::string where = "[" + Section + "] " + Key + "=" + std::to_string(Value) + ": ";

  if (oldCount > 1) Fail(where + "more than the key's own line changed or went missing");
  if (oldCount == 1 && !KeyLine(a[head], Key, nullptr)) Fail(where + "a line other than the key's was changed");
  if (newCount > 2 || newCount < oldCount) Fail(where + "lines were lost or more than two added");
  if (newCount > 0) {
    std::string_view written;
    if (!KeyLine(b[head + newCount - 1], Key, &written) || written != std::to_string(Value))
      Fail(where + "the changed line is not the key with its new value");
    if (newCount == 2 && (oldCount != 0 || Trim(b[head]) != "[" + Section + "]"))
      Fail(where + "an added line is neither the key nor its section's header");
  }

  const int32_t other = Value == 0 ? 1 : 0;
  if (plat::TIniFile(Path).ReadInteger(Section, Key, other) != Value) Fail(where + "does not read back");
}

struct Probe {
  const char* Section;
  const char* Key;
};
constexpr Probe kProbes[] = {
    {"VESK", "Mode1"}, {"VESK", "Mode7"}, {"VESK", "Mode32"}, {"VESK01", "Port"}, {"Fuzz Section", "Key"}};

void CheckPieces(const std::string& Path, std::size_t Cut) {
  const std::string text = ReadRaw(Path);
  Cut %= text.size() + 1;
  plat::ini::Values whole;
  whole.Read(text);
  whole.End();
  plat::ini::Values pieces;
  pieces.Read(std::string_view(text).substr(0, Cut));
  pieces.Read(std::string_view(text).substr(Cut));
  pieces.End();
  const plat::TIniFile file(Path);
  for (const Probe& p : kProbes) {
    const std::optional<int32_t> value = whole.Integer(p.Section, p.Key);
    if (pieces.Integer(p.Section, p.Key) != value) Fail("a cut at " + std::to_string(Cut) + " changes a value");
    if (file.ReadInteger(p.Section, p.Key, -1) != value.value_or(-1)) Fail("the file reads other than its text");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  const std::string_view input(reinterpret_cast<const char*>(Data), Size);
  // A file that ends with what a stopped write in place left stands for the content of its
  // journal, and the next write settles it (tests/platform/posix/test_ini_in_place.cpp): the
  // checks of its lines here are for every other file.
  if (plat::ini::Settle(input).State != plat::ini::Settled::Left::Nothing) return 0;
  const std::string path = Directory() + "/cnf.INI";
  WriteRaw(path, input);

  // Reading any content never fails.
  plat::TIniFile reader(path);
  for (const char* key : {"Mode1", "Mode7", "Mode32"}) (void)reader.ReadInteger("VESK", key, 2);

  uint32_t seed = 2166136261u;
  for (std::size_t i = 0; i < Size; ++i) seed = (seed ^ Data[i]) * 16777619u;
  const auto value = [&](uint32_t Salt) { return static_cast<int32_t>((seed ^ Salt) * 2654435761u); };
  CheckWrite(path, "VESK", "Mode7", value(1));
  CheckWrite(path, "vesk", "MODE7", value(2));
  CheckWrite(path, "VESK01", "Port", value(3));
  CheckWrite(path, "Fuzz Section", "Key", -1);
  CheckPieces(path, seed);
  return 0;
}
