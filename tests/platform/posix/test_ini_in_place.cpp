// A writable file in a folder that takes no new file is written in place: byte for byte what a
// replace would give, on the same inode. While its own bytes change, a journal at its end holds
// the new content, so a write stopped at any point (a kill, a full disk) leaves a file that reads
// as the old content or the new one, and the next writer finishes or drops what it left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/IniFile.h"
#include "platform/IniText.h"
#include "platform/posix/IniJournal.h"
#include "tests/support/posix/TestFiles.h"
#include "tests/support/posix/UnwritablePlaces.h"
#include "vesk/Exceptions.h"

namespace {

namespace fs = std::filesystem;
using platform_test::FileInClosedFolder;
using platform_test::InChild;
using platform_test::Listing;
using platform_test::ReadFile;
using platform_test::WriteFile;

const std::string kBase = "; modes\r\n[VESK]\r\nMode1=0\r\nMode7=120\r\n[VESK01]\r\nPort_Value=3\r\n";

struct Change {
  const char* Name;
  const char* Section;
  const char* Key;
  int32_t Value;
};

const Change kChanges[] = {
    {.Name = "a shorter value", .Section = "VESK", .Key = "Mode7", .Value = 5},
    {.Name = "a value of the same length", .Section = "VESK", .Key = "Mode7", .Value = 255},
    {.Name = "a longer value before another section", .Section = "VESK", .Key = "Mode1", .Value = 100},
    {.Name = "a new key before another section", .Section = "VESK", .Key = "Mode12", .Value = 1},
    {.Name = "a longer value in the last section", .Section = "VESK01", .Key = "Port_Value", .Value = 17},
    {.Name = "a new section", .Section = "Other", .Key = "Key", .Value = -1},
};

std::string Changed(const std::string& Content, const Change& C) {
  return plat::ini::WithValue(Content, C.Section, C.Key, C.Value);
}

// The keys that tell the contents apart.
struct Probe {
  const char* Section;
  const char* Key;
};
constexpr Probe kProbes[] = {{"VESK", "Mode1"},        {"VESK", "Mode7"}, {"VESK", "Mode12"},
                             {"VESK01", "Port_Value"}, {"Other", "Key"},  {"VESK", "Mode32"}};

// Each probe's integer, or "none", as Find gives it.
template <class Lookup> std::string Readout(Lookup&& Find) {
  std::string out;
  for (const Probe& p : kProbes) {
    const std::optional<int32_t> value = Find(p);
    out += std::string(p.Section) + "/" + p.Key + "=" + (value ? std::to_string(*value) : "none") + " ";
  }
  return out;
}

std::string ReadoutOfText(const std::string& Content) {
  plat::ini::Values values;
  values.Read(Content);
  values.End();
  return Readout([&](const Probe& P) { return values.Integer(P.Section, P.Key); });
}

std::string ReadoutOfFile(const std::string& Path) {
  const plat::TIniFile file(Path);
  return Readout([&](const Probe& P) -> std::optional<int32_t> {
    const int32_t value = file.ReadInteger(P.Section, P.Key, INT32_MIN);
    return value == INT32_MIN ? std::nullopt : std::optional<int32_t>(value);
  });
}

class IniInPlace : public ::testing::Test {
protected:
  platform_test::TempDir Dir;
  void SetUp() override { chmod(Dir.Path.c_str(), 0755); } // the child may run as another user
  void TearDown() override { chmod((Dir.Path / "closed").c_str(), 0755); }
};

TEST_F(IniInPlace, AFileInAFolderThatTakesNoNewFileIsWrittenInPlace) {
  for (const Change& c : kChanges) {
    SCOPED_TRACE(c.Name);
    const std::string path = FileInClosedFolder(Dir.Path, kBase);
    const fs::path folder = fs::path(path).parent_path();
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    const int failed = InChild([&] {
      if (access(folder.c_str(), W_OK) == 0) return 1; // permissions do not bind this user
      try {
        plat::TIniFile(path).WriteInteger(c.Section, c.Key, c.Value);
      } catch (const EIniFileException& e) {
        std::fprintf(stderr, "%s\n", e.Message.c_str());
        return 2;
      }
      return plat::TIniFile(path).ReadInteger(c.Section, c.Key, 99) == c.Value ? 0 : 3;
    });
    if (failed == -1 || failed == 1) GTEST_SKIP() << "no unprivileged user to write as";
    EXPECT_EQ(failed, 0) << "check " << failed << ": 2 raised, 3 does not read back, 101 hung";
    EXPECT_EQ(ReadFile(path), Changed(kBase, c));
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_mode & 07777, 0666u);
    EXPECT_EQ(Listing(folder), std::set<std::string>{"cnf.INI"});
    chmod(folder.c_str(), 0755);
    fs::remove_all(folder);
  }
}

// Every state that a write in place passes through, as a writer stopped there leaves it: the
// journal written up to any byte, then the new content put in its place up to any byte. Each
// reads as the old content until the journal is whole and as the new one from then on. The
// next writer, replacing the file or writing it in place as well, starts from that content and
// leaves a file without a journal; only a journal cut inside its first line, which nothing
// tells from a comment of the file's own, stays as that comment.
TEST_F(IniInPlace, AWriteStoppedAnywhereLeavesTheOldOrTheNewContent) {
  const Change next = {.Name = "the next write", .Section = "VESK", .Key = "Mode32", .Value = 2};
  for (const Change& c : kChanges) {
    SCOPED_TRACE(c.Name);
    const std::string changed = Changed(kBase, c);
    const std::string journal = plat::ini::JournalFor(kBase, changed);
    const std::size_t from = plat::ini::FirstChange(kBase, changed);
    struct Stopped {
      std::string Text;
      std::string Content; // what the file stands for
      std::string Next;    // what the next writer starts from
    };
    std::vector<Stopped> states;
    const std::size_t firstLine = journal.find('\n', journal.find(" \n") + 2) + 1;
    for (std::size_t cut = 0; cut < journal.size(); ++cut) {
      const std::string text = kBase + journal.substr(0, cut);
      states.push_back({text, kBase, cut < firstLine ? text : kBase});
    }
    for (std::size_t put = 0; put <= changed.size() - from; ++put) {
      std::string text = kBase + journal;
      text.replace(from, put, changed, from, put);
      states.push_back({text, changed, changed});
    }

    // The writers, which sync every file they write, on every tenth state, on both sides of the
    // journal's last byte and of its first line's end.
    const auto sampled = [&](std::size_t I) {
      return I % 10 == 0 || I + 1 == journal.size() || I == journal.size() || I + 1 == firstLine || I == firstLine;
    };
    const std::string open = (Dir.Path / "cnf.INI").string();
    for (std::size_t i = 0; i < states.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "state " << i << ":\n" << states[i].Text);
      WriteFile(open, states[i].Text);
      ASSERT_EQ(ReadoutOfFile(open), ReadoutOfText(states[i].Content));
      if (!sampled(i)) continue;
      plat::TIniFile(open).WriteInteger(next.Section, next.Key, next.Value);
      ASSERT_EQ(ReadFile(open), Changed(states[i].Next, next));
    }

    const std::string closed = FileInClosedFolder(Dir.Path, kBase);
    const int failed = InChild([&] {
      if (access(fs::path(closed).parent_path().c_str(), W_OK) == 0) return 1;
      for (std::size_t i = 0; i < states.size(); ++i) {
        if (!sampled(i)) continue;
        WriteFile(closed, states[i].Text);
        try {
          plat::TIniFile(closed).WriteInteger(next.Section, next.Key, next.Value);
        } catch (const EIniFileException& e) {
          std::fprintf(stderr, "state %zu: %s\n", i, e.Message.c_str());
          return 2;
        }
        if (ReadFile(closed) != Changed(states[i].Next, next)) {
          std::fprintf(stderr, "state %zu left:\n%s\n", i, ReadFile(closed).c_str());
          return 3;
        }
      }
      return 0;
    });
    if (failed == -1 || failed == 1) GTEST_SKIP() << "no unprivileged user to write in place as";
    EXPECT_EQ(failed, 0) << "check " << failed << ": 2 the writer in place raised, 3 it left another file, 101 hung";
    chmod(fs::path(closed).parent_path().c_str(), 0755);
    fs::remove_all(fs::path(closed).parent_path());
  }
}

// A disk that fills up while the journal is being written fails the write, and the file is the
// old one again, byte for byte: the journal's start is cut off.
TEST_F(IniInPlace, AFullDiskFailsTheWriteAndLeavesTheOldFile) {
  const Change c = {.Name = "a new key", .Section = "VESK", .Key = "Mode12", .Value = 1};
  const std::size_t journal = plat::ini::JournalFor(kBase, Changed(kBase, c)).size();
  const std::string path = FileInClosedFolder(Dir.Path, kBase);
  for (const std::size_t room : {std::size_t{0}, std::size_t{1}, journal / 2, journal - 1}) {
    SCOPED_TRACE(testing::Message() << "room for " << room << " of the journal's " << journal << " bytes");
    const int failed = InChild([&] {
      if (access(fs::path(path).parent_path().c_str(), W_OK) == 0) return 1;
      signal(SIGXFSZ, SIG_IGN); // a write past the limit fails as on a full disk
      const rlimit limit{kBase.size() + room, kBase.size() + room};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 4;
      try {
        plat::TIniFile(path).WriteInteger(c.Section, c.Key, c.Value);
      } catch (const EIniFileException&) {
        return 0;
      }
      return 2;
    });
    if (failed == -1 || failed == 1) GTEST_SKIP() << "no unprivileged user to write in place as";
    EXPECT_EQ(failed, 0) << "check " << failed << ": 2 nothing raised, 4 no file size limit, 101 hung";
    EXPECT_EQ(ReadFile(path), kBase);
  }
}

} // namespace
