// Our own INI reader and writer: reads as the profile API does, writes one value and keeps every
// other byte, replaces the file atomically, and fails loudly without touching the old file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/posix/TestFiles.h"
#include "vesk/Exceptions.h"
#include "platform/IniFile.h"

namespace {

using platform_test::ReadFile;
using platform_test::WriteFile;
namespace fs = std::filesystem;

// Runs plat::TIniFile on real files in a temporary directory of each test, and judges it by the
// values it reads, the bytes it leaves and the names found in the folder. The read and write
// tables hold whole file contents, so a write that touches a byte it was not asked to change fails
// its case. Listing the folder after a write shows leftover temporary files and unexpected new
// names. The tests of refused writes share ExpectWriteFails and then look at what is left on disk.
class PosixIniFile : public ::testing::Test {
protected:
  // Must stay declared before File, whose initializer uses it: members are initialized in the
  // order of their declaration.
  platform_test::TempDir Dir;
  std::string File = Dir / "cnf.INI";

  // Looks at one folder without descending, and returns a set so that the order in which the
  // system lists entries does not matter. A missing folder makes the iterator throw.
  std::set<std::string> Listing(const fs::path& Where) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(Where)) names.insert(entry.path().filename().string());
    return names;
  }
};

// An Expected of 2 means that the default came back. No Content gives any key the value 2, so a
// value found by mistake cannot pass for the default.
struct ReadCase {
  const char* Name;
  std::string Content;
  int32_t Expected; // of Mode1 in section VESK, default 2
};

TEST_F(PosixIniFile, ReadsAsTheProfileApi) {
  // The value counts as a whole: "3 ; note" is no integer and gives the default, while "$1F" is
  // hex, 1 * 16 + 15 = 31. Blanks around the section, the key and the value are dropped, and
  // letter case is ignored.
  const ReadCase cases[] = {
      {.Name = "empty file", .Content = "", .Expected = 2},
      {.Name = "other section only", .Content = "[Other]\r\nMode1=5\r\n", .Expected = 2},
      {.Name = "other key only", .Content = "[VESK]\r\nMode2=5\r\n", .Expected = 2},
      {.Name = "key that only starts alike", .Content = "[VESK]\r\nMode10=5\r\n", .Expected = 2},
      {.Name = "not an integer", .Content = "[VESK]\r\nMode1=abc\r\n", .Expected = 2},
      {.Name = "empty value", .Content = "[VESK]\r\nMode1=\r\n", .Expected = 2},
      {.Name = "comment after the value", .Content = "[VESK]\r\nMode1=3 ; note\r\n", .Expected = 2},
      {.Name = "line without =", .Content = "[VESK]\r\nMode1\r\n", .Expected = 2},
      {.Name = "header without ]", .Content = "[VESK\r\nMode1=5\r\n", .Expected = 2},
      {.Name = "key before any section", .Content = "Mode1=5\r\n[VESK]\r\n", .Expected = 2},
      {.Name = "section ends at the next header", .Content = "[VESK]\r\n[Other]\r\nMode1=5\r\n", .Expected = 2},
      {.Name = "commented-out key", .Content = "[VESK]\r\n;Mode1=9\r\n", .Expected = 2},
      {.Name = "CRLF", .Content = "[VESK]\r\nMode1=5\r\n", .Expected = 5},
      {.Name = "LF", .Content = "[VESK]\nMode1=5\n", .Expected = 5},
      {.Name = "no final line break", .Content = "[VESK]\nMode1=5", .Expected = 5},
      {.Name = "blanks and case", .Content = "  [ vesk ]  \r\n\t MODE1 \t= -7 \t\r\n", .Expected = -7},
      {.Name = "quoted", .Content = "[VESK]\r\nMode1=\"6\"\r\n", .Expected = 6},
      {.Name = "hex", .Content = "[VESK]\r\nMode1=$1F\r\n", .Expected = 31},
      {.Name = "first of two", .Content = "[VESK]\r\nMode1=1\r\nMode1=8\r\n", .Expected = 1},
      {.Name = "after comments and other sections",
       .Content = "; \xD2\xD0\xCA\r\n[A]\r\nx=1\r\n\r\n[VESK]\r\n; c\r\nMode1=4\r\n",
       .Expected = 4},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFile(File, c.Content);
    // A new object for each case, because one that has already read the file would answer from the
    // earlier content.
    EXPECT_EQ(plat::TIniFile(File).ReadInteger("VESK", "Mode1", 2), c.Expected);
  }
}

// One object reads the file once: later changes by others do not reach it, its own writes do,
// and a new object sees the file as it is.
TEST_F(PosixIniFile, AnObjectReadsTheFileOnceAndSeesItsOwnWrites) {
  WriteFile(File, "[VESK]\r\nMode1=1\r\nMode2=2\r\n");
  plat::TIniFile ini(File);
  EXPECT_EQ(ini.ReadInteger("VESK", "Mode1", -1), 1);
  WriteFile(File, "[VESK]\r\nMode1=7\r\nMode2=8\r\n");
  // The file holds 8 by now, but this object still answers 2 from its first read.
  EXPECT_EQ(ini.ReadInteger("VESK", "Mode2", -1), 2) << "read again";
  EXPECT_EQ(plat::TIniFile(File).ReadInteger("VESK", "Mode2", -1), 8);
  // The write starts from the file as it is now, not from the copy read earlier. Afterwards the
  // object sees the other writer's Mode1=7 along with its own Mode3; writing the old copy back
  // would have undone that change.
  ini.WriteInteger("VESK", "Mode3", 3);
  EXPECT_EQ(ini.ReadInteger("VESK", "Mode1", -1), 7);
  EXPECT_EQ(ini.ReadInteger("VESK", "Mode3", -1), 3);
}

// Reading raises nothing when there is no file, no folder or a folder in the file's place; the
// caller's default comes back. The defaults differ (2, -1, 3), so a fixed answer could not pass.
TEST_F(PosixIniFile, MissingFileOrDirectoryReadsDefault) {
  EXPECT_EQ(plat::TIniFile(File).ReadInteger("VESK", "Mode1", 2), 2);
  EXPECT_EQ(plat::TIniFile(Dir / "no/such/dir.ini").ReadInteger("VESK", "Mode1", -1), -1);
  EXPECT_EQ(plat::TIniFile(Dir.Path.string()).ReadInteger("VESK", "Mode1", 3), 3) << "a folder";
}

// Before and After are the complete file, line breaks included, so a case also states what must
// stay.
struct WriteCase {
  const char* Name;
  std::string Before;
  const char* Section;
  const char* Key;
  int32_t Value;
  std::string After;
};

TEST_F(PosixIniFile, WriteChangesOnlyItsValue) {
  // A replaced value keeps the blanks around it. A new key goes right after the section's last
  // key, ahead of the blank line and comment that precede the next header. Added lines use the
  // file's own line break, and CRLF when the file is empty. A last line without a break gets one
  // first: "[VESK]\nMode1=2" becomes "[VESK]\nMode1=2\nMode2=4\n".
  const WriteCase cases[] = {
      {.Name = "replaced in place, everything else kept",
       .Before = "; top \xD2\xD0\xCA\r\n[Other]\r\nMode1=9\r\n\r\n[VESK]\r\n; c\r\n  Mode1 = 2  \r\nMode2=2\r\n",
       .Section = "VESK",
       .Key = "Mode1",
       .Value = 3,
       .After = "; top \xD2\xD0\xCA\r\n[Other]\r\nMode1=9\r\n\r\n[VESK]\r\n; c\r\n  Mode1 = 3  \r\nMode2=2\r\n"},
      {.Name = "LF file",
       .Before = "[VESK]\nMode1=2\nMode2=2\n",
       .Section = "VESK",
       .Key = "Mode2",
       .Value = 7,
       .After = "[VESK]\nMode1=2\nMode2=7\n"},
      {.Name = "mixed line breaks",
       .Before = "[A]\nx=1\r\n[VESK]\r\nMode1=2\n",
       .Section = "VESK",
       .Key = "Mode1",
       .Value = 3,
       .After = "[A]\nx=1\r\n[VESK]\r\nMode1=3\n"},
      {.Name = "section and key in other case",
       .Before = "[vesk]\r\nMODE1=2\r\n",
       .Section = "VESK",
       .Key = "Mode1",
       .Value = 3,
       .After = "[vesk]\r\nMODE1=3\r\n"},
      {.Name = "quoted and empty values",
       .Before = "[VESK]\r\nMode1=\"2\"\r\nMode2=\r\n",
       .Section = "VESK",
       .Key = "Mode2",
       .Value = -4,
       .After = "[VESK]\r\nMode1=\"2\"\r\nMode2=-4\r\n"},
      {.Name = "key appended after the section's last key",
       .Before = "[VESK]\r\nMode1=2\r\n\r\n; next\r\n[Other]\r\nA=1\r\n",
       .Section = "VESK",
       .Key = "Mode2",
       .Value = 5,
       .After = "[VESK]\r\nMode1=2\r\nMode2=5\r\n\r\n; next\r\n[Other]\r\nA=1\r\n"},
      {.Name = "key into an empty section",
       .Before = "[VESK]\r\n[Other]\r\n",
       .Section = "VESK",
       .Key = "Mode1",
       .Value = 3,
       .After = "[VESK]\r\nMode1=3\r\n[Other]\r\n"},
      {.Name = "key after a last line without break",
       .Before = "[VESK]\nMode1=2",
       .Section = "VESK",
       .Key = "Mode2",
       .Value = 4,
       .After = "[VESK]\nMode1=2\nMode2=4\n"},
      {.Name = "section appended",
       .Before = "; c\r\n[Other]\r\nA=1\r\n",
       .Section = "VESK",
       .Key = "Mode1",
       .Value = 3,
       .After = "; c\r\n[Other]\r\nA=1\r\n[VESK]\r\nMode1=3\r\n"},
      {.Name = "section appended after a last line without break",
       .Before = "[Other]\nA=1",
       .Section = "VESK",
       .Key = "Mode1",
       .Value = 3,
       .After = "[Other]\nA=1\n[VESK]\nMode1=3\n"},
      {.Name = "empty file",
       .Before = "",
       .Section = "VESK",
       .Key = "Mode1",
       .Value = 3,
       .After = "[VESK]\r\nMode1=3\r\n"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFile(File, c.Before);
    plat::TIniFile ini(File);
    ini.WriteInteger(c.Section, c.Key, c.Value);
    // Compares the raw bytes first, apart from the class's own parser, which might accept a
    // damaged file.
    EXPECT_EQ(ReadFile(File), c.After);
    // The default 99 is no case's value, so a key that the object cannot find fails here.
    EXPECT_EQ(ini.ReadInteger(c.Section, c.Key, 99), c.Value);
  }
}

// Mode32 is written after [VESK01] exists and must still land in [VESK], which also shows that a
// section's name is matched whole and not by its beginning. The last write replaces Mode1 where it
// stands, with the largest int32_t.
TEST_F(PosixIniFile, NewFileHasWindowsLineBreaksAndKeysAccumulate) {
  plat::TIniFile ini(File);
  ini.WriteInteger("VESK", "Mode1", 1);
  ini.WriteInteger("VESK01", "Port", 7);
  ini.WriteInteger("VESK", "Mode32", 0);
  ini.WriteInteger("VESK", "Mode1", 2147483647);
  EXPECT_EQ(ReadFile(File), "[VESK]\r\nMode1=2147483647\r\nMode32=0\r\n[VESK01]\r\nPort=7\r\n");
  EXPECT_EQ(Listing(Dir.Path), std::set<std::string>{"cnf.INI"}) << "no temporary file left";
}

// The object is opened as cnf.INI while the disk has Cnf.ini. Both reading and writing must settle
// on the existing file; a second one spelled as asked would show in the listing.
TEST_F(PosixIniFile, FileNameMatchesInAnyCaseWhenTheExactOneIsAbsent) {
  std::string actual = Dir / "Cnf.ini";
  WriteFile(actual, "[VESK]\r\nMode1=4\r\n");
  plat::TIniFile ini(Dir / "cnf.INI");
  EXPECT_EQ(ini.ReadInteger("VESK", "Mode1", 2), 4);
  ini.WriteInteger("VESK", "Mode2", 5);
  EXPECT_EQ(ReadFile(actual), "[VESK]\r\nMode1=4\r\nMode2=5\r\n");
  EXPECT_EQ(Listing(Dir.Path), std::set<std::string>{"Cnf.ini"});
}

TEST_F(PosixIniFile, BareNameLivesInWindirAndBackslashIsASeparator) {
  fs::create_directory(Dir.Path / "windows");
  // Holds until the test ends, so a name without a directory resolves into this folder.
  platform_test::ScopedWindir windir(Dir / "windows");
  plat::TIniFile("Cnf.ini").WriteInteger("VESK01", "Port", 12);
  EXPECT_EQ(ReadFile(Dir / "windows/Cnf.ini"), "[VESK01]\r\nPort=12\r\n");
  EXPECT_EQ(plat::TIniFile("Cnf.ini").ReadInteger("VESK01", "Port", 0), 12);

  // The driver's own form: a directory followed by "\\cnf.INI".
  fs::create_directory(Dir.Path / "mode");
  // The / joins before the + appends, so the path is the folder "mode" followed by a backslash and
  // the name. Taken literally, it would name a file "mode\cnf.INI" beside the folder.
  plat::TIniFile mode(Dir / "mode" + "\\cnf.INI");
  mode.WriteInteger("VESK", "Mode3", 1);
  EXPECT_EQ(ReadFile(Dir / "mode/cnf.INI"), "[VESK]\r\nMode3=1\r\n");
  EXPECT_EQ(plat::TIniFile(Dir.Path.string() + "\\mode\\cnf.INI").ReadInteger("VESK", "Mode3", 0), 1);
}

TEST_F(PosixIniFile, ReplacingKeepsPermissionsAndFollowsALink) {
  WriteFile(File, "[VESK]\r\nMode1=2\r\n");
  ASSERT_EQ(chmod(File.c_str(), 0640), 0);
  std::string link = Dir / "link.ini";
  fs::create_symlink(File, link);
  // Writes through the link, so a replacement made at the given path instead of at its target
  // would turn the link into a plain file.
  plat::TIniFile(link).WriteInteger("VESK", "Mode1", 3);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(File), "[VESK]\r\nMode1=3\r\n");
  struct stat st {};
  ASSERT_EQ(stat(File.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A link at the file's name stays a link: a write changes the file it leads to, through any
// chain of links, and creates that file when it is missing, in the folder it names; the lock
// and the temporary file belong to that folder. A target in a missing folder fails the write.
TEST_F(PosixIniFile, AWriteThroughALinkChangesItsTargetAndKeepsTheLink) {
  struct LinkCase {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Links; // in folder d: name, what it holds ("/" = d's path)
    std::string Existing = {};                              // a target there before, holding Mode1=0
    std::string Written = {};                               // the file that takes the value; empty: the write fails
    std::string After = {};
  };
  // What a target that did not exist holds after the write: one section and one key, with CRLF
  // breaks.
  const std::string kNew = "[VESK]\r\nMode7=2\r\n";
  // A relative link counts from the folder that holds it: "../d/other/chain.ini" in second.ini
  // leaves d and comes back into it.
  const LinkCase cases[] = {
      {.Name = "missing target beside the link",
       .Links = {{"cnf.INI", "modes.ini"}},
       .Written = "modes.ini",
       .After = kNew},
      {.Name = "missing target in another folder",
       .Links = {{"cnf.INI", "other/modes.ini"}},
       .Written = "other/modes.ini",
       .After = kNew},
      {.Name = "missing target named absolutely",
       .Links = {{"cnf.INI", "/other/abs.ini"}},
       .Written = "other/abs.ini",
       .After = kNew},
      {.Name = "chain of links to a missing target",
       .Links = {{"cnf.INI", "second.ini"}, {"second.ini", "../d/other/chain.ini"}},
       .Written = "other/chain.ini",
       .After = kNew},
      {.Name = "existing target in another folder",
       .Links = {{"cnf.INI", "other/existing.ini"}},
       .Existing = "other/existing.ini",
       .Written = "other/existing.ini",
       .After = "[VESK]\r\nMode1=0\r\nMode7=2\r\n"},
      {.Name = "target in a missing folder", .Links = {{"cnf.INI", "missing/modes.ini"}}},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.Name);
    platform_test::TempDir top;
    // A folder of its own below the temporary one, so that a link can climb out through ".." and
    // return by the name d.
    const fs::path dir = top.Path / "d";
    fs::create_directories(dir / "other");
    // Turns "/other/abs.ini" into an absolute path below d, and leaves relative text alone. It
    // needs text that is not empty, because it looks at the first character.
    const auto holds = [&](const std::string& Text) { return Text.front() == '/' ? dir.string() + Text : Text; };
    for (const auto& [name, text] : c.Links) fs::create_symlink(holds(text), dir / name);
    if (!c.Existing.empty()) WriteFile((dir / c.Existing).string(), "[VESK]\r\nMode1=0\r\n");
    // Taken once the links and any existing target are there, but before the write, so the only
    // difference allowed later is the file that the case names.
    std::set<std::string> names = Listing(dir), others = Listing(dir / "other");
    const std::string link = (dir / "cnf.INI").string();

    // This write must fail without creating the missing folder, so both listings stay as they
    // were.
    if (c.Written.empty()) {
      EXPECT_THROW(plat::TIniFile(link).WriteInteger("VESK", "Mode7", 2), EIniFileException);
    } else {
      plat::TIniFile(link).WriteInteger("VESK", "Mode7", 2);
      EXPECT_EQ(ReadFile((dir / c.Written).string()), c.After);
      EXPECT_EQ(plat::TIniFile(link).ReadInteger("VESK", "Mode7", -1), 2);
      // A bare name is expected in d, one with a folder in "other". For a target that was already
      // there the insert changes nothing.
      const fs::path written(c.Written);
      (written.has_parent_path() ? others : names).insert(written.filename().string());
    }
    for (const auto& [name, text] : c.Links) {
      ASSERT_TRUE(fs::is_symlink(dir / name)) << name << " was replaced";
      // Compares the text stored in the link, not where it leads, so a link made anew with another
      // path to the same file fails too.
      EXPECT_EQ(fs::read_symlink(dir / name).string(), holds(text));
    }
    EXPECT_EQ(Listing(dir), names) << "no temporary file left, nothing replaced";
    EXPECT_EQ(Listing(dir / "other"), others);
  }
}

// Each failure raises, keeps the old file byte for byte and leaves no temporary file behind.
void ExpectWriteFails(const std::string& Path, const std::string& Section, const std::string& Key) {
  // Only the writer's own exception is caught; one of another type leaves this function and fails
  // the test. The caller checks what remains on disk.
  try {
    plat::TIniFile(Path).WriteInteger(Section, Key, 1);
    ADD_FAILURE() << "no exception";
  } catch (const EIniFileException& e) {
    EXPECT_NE(e.Message.find("Unable to write to"), std::string::npos) << e.Message;
  }
}

// The empty listing shows that the writer did not create the missing folder on its way to failing.
TEST_F(PosixIniFile, WriteIntoMissingDirectoryFails) {
  ExpectWriteFails(Dir / "missing/cnf.INI", "VESK", "Mode1");
  EXPECT_TRUE(Listing(Dir.Path).empty());
}

TEST_F(PosixIniFile, WriteOverAFolderFails) {
  fs::create_directory(File);
  WriteFile(Dir / "keep.ini", "x");
  ExpectWriteFails(File, "VESK", "Mode1");
  EXPECT_TRUE(fs::is_directory(File));
  // The folder keeps its name, and the file beside it shows that the failed write removed nothing
  // else.
  EXPECT_EQ(Listing(Dir.Path), (std::set<std::string>{"cnf.INI", "keep.ini"}));
}

TEST_F(PosixIniFile, WriteIntoReadOnlyDirectoryFailsAndKeepsTheFile) {
  fs::path ro = Dir.Path / "ro";
  fs::create_directory(ro);
  const std::string old = "[VESK]\r\nMode1=2\r\n; keep\r\n";
  WriteFile((ro / "cnf.INI").string(), old);
  // Closed only after the file is in it, since from here on the folder takes no new names.
  ASSERT_EQ(chmod(ro.c_str(), 0555), 0);
  if (access(ro.c_str(), W_OK) == 0) GTEST_SKIP() << "running as root: a read-only directory does not stop writes";
  ExpectWriteFails((ro / "cnf.INI").string(), "VESK", "Mode1");
  EXPECT_EQ(ReadFile((ro / "cnf.INI").string()), old);
  EXPECT_EQ(Listing(ro), std::set<std::string>{"cnf.INI"});
}

TEST_F(PosixIniFile, NamesTheFileCouldNotHoldAreRefused) {
  const std::string old = "[VESK]\r\nMode1=2\r\n";
  WriteFile(File, old);
  struct Name {
    const char* Section;
    const char* Key;
  };
  // Written out, each of these would read back as something else. "Mo=de1" would become the key
  // Mo, "VE]SK" would end its header early, and a line break would split the line. Outer blanks
  // are dropped on reading, ";Mode1" would be a comment, and "[x]" would start like a header.
  const Name bad[] = {
      {.Section = "", .Key = "Mode1"},      {.Section = "VESK", .Key = ""},        {.Section = "VE]SK", .Key = "Mode1"},
      {.Section = "VESK", .Key = "Mo=de1"}, {.Section = "VESK", .Key = "Mode1\n"}, {.Section = "VE\r\nSK", .Key = "k"},
      {.Section = " VESK", .Key = "Mode1"}, {.Section = "VESK", .Key = "Mode1 "},  {.Section = "VESK", .Key = ";Mode1"},
      {.Section = "VESK", .Key = "[x]"},
  };
  for (const auto& [section, key] : bad) {
    SCOPED_TRACE(std::string(section) + "/" + key);
    ExpectWriteFails(File, section, key);
  }
  // Compared once after all the names, so a single refused write that changed the file is enough
  // to fail.
  EXPECT_EQ(ReadFile(File), old);
  EXPECT_EQ(Listing(Dir.Path), std::set<std::string>{"cnf.INI"});
}

// Two writers of one file, each with its own keys, while a reader watches a key that no one
// writes: no write is lost, and the reader never sees the file half written.
TEST_F(PosixIniFile, ConcurrentWritersLoseNothingAndReadersSeeWholeFiles) {
  // Written before any thread starts, so the reader's value is there from its first look.
  WriteFile(File, "[Keep]\r\nValue=7\r\n");
  constexpr int kWrites = 30;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  // Opens a new object each time, because one object would go on answering from its first read.
  // The default 0 stands for a file that is missing or cut short, and counts as torn.
  std::thread reader([&] {
    while (!done.load())
      if (plat::TIniFile(File).ReadInteger("Keep", "Value", 0) != 7) ++torn;
  });
  // Each writer keeps one object for all its writes while the other changes the same file. A write
  // based on the content this object saw last would drop the other writer's newer keys.
  auto writer = [&](const char* Section) {
    plat::TIniFile ini(File);
    for (int i = 1; i <= kWrites; ++i) ini.WriteInteger(Section, "Mode" + std::to_string(i), i * 10);
  };
  std::thread a(writer, "VESK");
  std::thread b(writer, "VESK01");
  a.join();
  b.join();
  // Set only after both writers have ended, so the reader goes on as long as there are writes to
  // watch. It is joined before its count is read.
  done = true;
  reader.join();

  EXPECT_EQ(torn.load(), 0);
  plat::TIniFile ini(File);
  // Expects 2 * 30 keys with values of their own, such as 70 for Mode7. A lost write reads as -1.
  for (int i = 1; i <= kWrites; ++i) {
    EXPECT_EQ(ini.ReadInteger("VESK", "Mode" + std::to_string(i), -1), i * 10);
    EXPECT_EQ(ini.ReadInteger("VESK01", "Mode" + std::to_string(i), -1), i * 10);
  }
  EXPECT_EQ(Listing(Dir.Path), std::set<std::string>{"cnf.INI"});
}

} // namespace
