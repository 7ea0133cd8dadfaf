// A trace's files read back: put in the order of their serials whatever order they are given in,
// plain or gzip'd by their bytes and not their names, each line with its file and number, a
// line being written left out or held back, a missing file said; the file header, the wall
// clock and the quoting of a text for a report.
#include <gtest/gtest.h>

#include <zlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ScratchDir.h"
#include "trace/TraceFile.h"
#include "trace/TraceInput.h"

namespace {

// Binary mode keeps \r\n and \n as given on Windows too, and the temporary stream closes at the
// end of the statement, so a reader opened next finds the whole text in the file.
void Plain(const std::string& Path, const std::string& Text) { std::ofstream(Path, std::ios::binary) << Text; }
// A failed ASSERT returns from this helper only, not from the test that called it, and it needs
// the void return type. gzwrite returns the count of uncompressed bytes it took, so the check is
// against the size of the text and not of the file.
void Gzipped(const std::string& Path, const std::string& Text) {
  gzFile f = gzopen(Path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(gzwrite(f, Text.data(), static_cast<unsigned>(Text.size())), static_cast<int>(Text.size()));
  gzclose(f);
}

// Only the serials and the zone vary; both times are fixed. The newline is added here because a
// line without one counts as unfinished and would not be handed out.
std::string Header(uint64_t Serial, uint64_t Previous = 0, const std::string& Zone = "+03:00") {
  trace::FileOptions o;
  return trace::FileHeader(Serial, "2026-12-19T11:32:10.123Z", Zone, Previous, "2026-12-19T10:00:00.000Z", o) + "\n";
}

struct Read {
  std::vector<std::string> Lines; // "FILE:NUMBER TEXT", FILE the index in Files()
  std::string Error;
};
// Next returns false at the end and on a failure alike, so the error is taken after the loop to
// tell the two apart. The reader stays open, and a caller may go on calling Next.
Read All(trace::TraceInput& In) {
  Read r;
  for (trace::InputLine l; In.Next(l);)
    r.Lines.push_back(std::to_string(l.File) + ":" + std::to_string(l.Number) + " " + l.Text);
  r.Error = In.Error();
  return r;
}

TEST(TraceInput, FilesComeInTheOrderOfTheirSerialsPlainOrGzipped) {
  drvtest::ScratchDir dir;
  // Named as a station's are, given in no order; the names' endings say nothing of the content.
  const std::string current = dir.Path("vesk.log"), one = dir.Path("vesk.log.1"), two = dir.Path("vesk.log.2.gz"),
                    old = dir.Path("old.log.gz");
  Plain(current, Header(7, 6) + "c1\r\nc2\ncut in the midd");
  // "b2 torn" has no newline and a later file follows, so nothing can still finish it: it is
  // expected to be left out, where the last file's torn line is only held back.
  Gzipped(one, Header(6, 5) + "b1\nb2 torn");
  Plain(two, Header(5, 4) + "a1\n"); // plain despite its name
  Gzipped(old, "before file headers\n");
  trace::TraceInput in;
  std::string error;
  ASSERT_TRUE(in.Open({current, one, two, old}, error)) << error;
  ASSERT_EQ(in.Files().size(), 4u);
  const std::vector<std::string> order{old, two, one, current};
  const std::vector<bool> compressed{true, false, true, false};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(in.Files()[i].Path, order[i]);
    EXPECT_EQ(in.Files()[i].Compressed, compressed[i]) << order[i];
  }
  // Without a file header there is no serial to sort by, and such a file goes before the numbered
  // ones.
  EXPECT_FALSE(in.Files()[0].Header);
  EXPECT_EQ(in.Files()[3].Header->Serial, 7u);
  // Serials 5, 6 and 7 are without a break. Neither the file with no serial nor file 4, named only
  // as the one before the first, counts as a gap.
  EXPECT_TRUE(in.Gaps().empty());
  const Read r = All(in);
  const std::vector<std::string> expected{"0:1 before file headers",
                                          "1:1 " + Header(5, 4).substr(0, 40),
                                          "1:2 a1",
                                          "2:1 " + Header(6, 5).substr(0, 40),
                                          "2:2 b1",
                                          "3:1 " + Header(7, 6).substr(0, 40),
                                          "3:2 c1",
                                          "3:3 c2"};
  ASSERT_EQ(r.Lines.size(), expected.size()) << testing::PrintToString(r.Lines);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(r.Lines[i].substr(0, expected[i].size()), expected[i]);
  EXPECT_EQ(r.Error, "");

  // The last file's unfinished line is held back until its end is written, as a follower sees it.
  std::ofstream(current, std::ios::binary | std::ios::app) << "le\nc4";
  trace::InputLine l;
  // A false from Next is not final: the same reader takes up what was appended. The held "cut in
  // the midd" and the new "le" make one line, number 4 after the header, c1 and c2.
  ASSERT_TRUE(in.Next(l));
  EXPECT_EQ(l.Text, "cut in the middle");
  EXPECT_EQ(l.Number, 4u);
  // "c4" has no newline yet, so it is held back in its turn.
  EXPECT_FALSE(in.Next(l));
}

TEST(TraceInput, MissingFilesAndFilesThatCannotBeRead) {
  drvtest::ScratchDir dir;
  const std::string a = dir.Path("a"), b = dir.Path("b"), c = dir.Path("c"), d = dir.Path("d");
  Plain(a, Header(2, 1) + "x\n");
  Plain(b, Header(5, 4) + "y\n");
  Plain(c, Header(6, 5) + "z\n");
  Plain(d, Header(5, 4) + "w\n");
  {
    trace::TraceInput in;
    std::string error;
    // Sorted, the serials are 2, 5, 6. The gap is given as an inclusive range, 3 to 4, and Before
    // is the index in Files() of the file that follows it, here b.
    ASSERT_TRUE(in.Open({c, a, b}, error)) << error;
    ASSERT_EQ(in.Gaps().size(), 1u);
    EXPECT_EQ(in.Gaps()[0].First, 3u);
    EXPECT_EQ(in.Gaps()[0].Last, 4u);
    EXPECT_EQ(in.Files()[in.Gaps()[0].Before].Path, b);
  }
  struct Case {
    const char* Name;
    std::vector<std::string> Files;
    // Looked for anywhere in the error, so the system's own wording after "none: " is free to
    // differ.
    std::string Said;
  } const cases[] = {
      {"a file that is not there", {a, dir.Path("none")}, dir.Path("none") + ": "},
      {"a folder", {dir.Path("")}, "a folder"},
      {"two files of one serial", {b, c, d}, b + " and " + d + " are both file 5"},
  };
  for (const Case& k : cases) {
    trace::TraceInput in;
    std::string error;
    EXPECT_FALSE(in.Open(k.Files, error)) << k.Name;
    EXPECT_NE(error.find(k.Said), std::string::npos) << k.Name << ": " << error;
  }

  // A compressed file cut short: its lines up to there, then why it stopped.
  const std::string whole = dir.Path("whole.gz");
  std::string text = Header(3, 2);
  // The multiplied numbers vary the digits, so the text does not shrink to almost nothing and half
  // of its compressed bytes still hold well over 1000 lines. The largest, 19999 * 7919 =
  // 158372081, fits an int.
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i * 7919) + "\n";
  Gzipped(whole, text);
  const std::string bytes = drvtest::ScratchDir::Content(whole);
  Plain(dir.Path("cut.gz"), bytes.substr(0, bytes.size() / 2));
  trace::TraceInput in;
  std::string error;
  // Open succeeds on a cut file, and the failure shows only once reading reaches the cut. A caller
  // must therefore look at Error() after the last line. The whole text has 20001 lines with its
  // header, hence the upper bound.
  ASSERT_TRUE(in.Open({dir.Path("cut.gz")}, error)) << error;
  const Read r = All(in);
  EXPECT_GT(r.Lines.size(), 1000u);
  EXPECT_LT(r.Lines.size(), 20001u);
  EXPECT_NE(r.Error.find("cut short"), std::string::npos) << r.Error;
}

TEST(TraceInput, ALineTooLongIsCutAndTheNextOneFollows) {
  drvtest::ScratchDir dir;
  const std::string f = dir.Path("long");
  // More than twice the limit, so a reader that merely split the line at kMaxLine would hand out
  // two further pieces before "b". The number 3 of "b" shows that the long line counts once.
  Plain(f, "a\n" + std::string(trace::TraceInput::kMaxLine * 2 + 5, 'x') + "\nb\n");
  trace::TraceInput in;
  std::string error;
  ASSERT_TRUE(in.Open({f}, error));
  trace::InputLine l;
  ASSERT_TRUE(in.Next(l));
  EXPECT_FALSE(l.TooLong);
  ASSERT_TRUE(in.Next(l));
  EXPECT_TRUE(l.TooLong);
  EXPECT_EQ(l.Text.size(), trace::TraceInput::kMaxLine);
  ASSERT_TRUE(in.Next(l));
  EXPECT_EQ(l.Text, "b");
  EXPECT_EQ(l.Number, 3u);
  EXPECT_FALSE(l.TooLong);
}

TEST(TraceInput, FileHeadersReadBack) {
  trace::FileOptions o;
  o.LimitBytes = 16 * 1024 * 1024;
  o.Generations = 3;
  o.Notes = {"TraceLimit=abc not used: not a whole number of MiB from 1 to 2047", "TraceHex=x.log not used: the trace"};
  trace::FileFacts f;
  // The limit goes in as bytes and comes back in MiB: 16777216 gives 16. The sign of the zone
  // covers its minutes too: -05:30 is -(5 * 60 + 30) = -330.
  ASSERT_TRUE(trace::ReadFileHeader(
      trace::FileHeader(12, "2026-12-19T11:32:10.123Z", "-05:30", 11, "2026-12-18T01:02:03.004Z", o), f));
  EXPECT_EQ(f.Serial, 12u);
  EXPECT_EQ(f.BegunIso, "2026-12-19T11:32:10.123Z");
  EXPECT_EQ(f.LocalOffsetMinutes, -330);
  EXPECT_EQ(f.PreviousSerial, 11u);
  EXPECT_EQ(f.PreviousIso, "2026-12-18T01:02:03.004Z");
  EXPECT_EQ(f.LimitMiB, 16u);
  EXPECT_EQ(f.Generations, 3u);
  EXPECT_EQ(f.Notes, o.Notes);
  // f still holds serial 11 and two notes from the read above, so this also checks that a read
  // clears what the new header does not have.
  ASSERT_TRUE(trace::ReadFileHeader(trace::FileHeader(1, "2026-12-19T11:32:10.123Z", "+00:00", 0, "", {}), f));
  EXPECT_EQ(f.PreviousSerial, 0u);
  EXPECT_TRUE(f.Notes.empty());
  // Among the lines refused are a driver's header, a serial of 0, a zone without its sign and a
  // limit without its generations.
  for (const char* bad : {"# vesk trace 2026-12-19T11:32:10.123Z; driver x (y); modes 2",
                          "# vesk trace file 0; begun X (local +03:00); the first file; limit 64 MiB, 8 generations",
                          "# vesk trace file 1; begun X (local 03:00); the first file; limit 64 MiB, 8 generations",
                          "# vesk trace file 1; begun X (local +03:00); the first file; limit 64 MiB"})
    EXPECT_FALSE(trace::ReadFileHeader(bad, f)) << bad;
}

TEST(TraceInput, WallClockOfTheLatestDriverHeader) {
  struct Iso {
    const char* Text;
    bool Read;
    int64_t Ms;
  } const isos[] = {
      {"1970-01-01T00:00:00Z", true, 0},
      {"2026-12-19T11:32:10.123Z", true, 1797679930123},
      {"2024-02-29T23:59:59.999Z", true, 1709251199999},
      {"2025-02-29T00:00:00Z", false, 0},
      {"1013-12-19T05:34:13Z", false, 0}, // no time of the clock's
      {"2263-01-01T00:00:00Z", false, 0},
      {"2026-12-19T24:00:00Z", false, 0},
      {"2026-12-19T11:32:10.12Z", false, 0},
      {"2026-12-19 11:32:10Z", false, 0},
      {"2026-12-19T11:32:10", false, 0},
  };
  for (const Iso& i : isos) {
    // Starts at -1 so that the expected 0 of 1970 can only come from the reader.
    int64_t ms = -1;
    EXPECT_EQ(trace::ReadIsoTime(i.Text, ms), i.Read) << i.Text;
    if (i.Read) {
      EXPECT_EQ(ms, i.Ms) << i.Text;
    }
  }
  // 180 minutes turn 11:32 into 14:32; -720 go back over midnight to 23:32 of the day before.
  EXPECT_EQ(trace::WallClockText(1797679930123, 180), "2026-12-19 14:32:10.123");
  EXPECT_EQ(trace::WallClockText(1797679930123, -720), "2026-12-18 23:32:10.123");

  drvtest::ScratchDir dir;
  const std::string f1 = dir.Path("t.1"), f2 = dir.Path("t");
  Plain(f1, Header(1) +
                "# vesk trace 2026-12-19T11:32:10.123Z; driver d (l); modes 2; times in seconds since the start\n" +
                "        1.000 ch01 > 10\n");
  Plain(f2, Header(2, 1, "+05:00") +
                "# vesk trace 2026-12-19T11:32:11.000Z; driver d (l); modes 2; times in seconds since the start; "
                "continued\n        2.000 ch01 > 10\n");
  trace::TraceInput in;
  std::string error;
  ASSERT_TRUE(in.Open({f2, f1}, error));
  EXPECT_FALSE(in.WallClockMs(0));
  trace::InputLine l;
  ASSERT_TRUE(in.Next(l)); // file 1's header
  EXPECT_EQ(in.LocalOffsetMinutes(), 180);
  // A file header sets the zone but not the clock, which needs a driver header.
  EXPECT_FALSE(in.WallClockMs(0));
  ASSERT_TRUE(in.Next(l));
  EXPECT_EQ(in.WallClockMs(1000), 1797679931123);
  ASSERT_TRUE(in.Next(l));
  ASSERT_TRUE(in.Next(l)); // file 2's header
  EXPECT_EQ(in.LocalOffsetMinutes(), 300);
  ASSERT_TRUE(in.Next(l)); // its continued driver header: the clock drifted 123 ms meanwhile
  // Counted from the latest driver header: 11:32:11.000 is 1797679931000, plus 2000. File 1's
  // header would have given 1797679932123.
  EXPECT_EQ(in.WallClockMs(2000), 1797679933000);
}

// A text of the trace in a report can do nothing to the terminal and is never the whole of a long line.
TEST(TraceInput, TextsForAReportAreCutShortAndEscaped) {
  // Max counts characters and not bytes, so "ЖЖЖ" with 2 keeps two whole letters, while the size
  // said after the quotes is that of the full text in bytes. "\xC2\x9B" stands apart from "1m"
  // because the compiler would take the 1 as a further digit of the hex escape.
  struct Case {
    std::string Text;
    std::size_t Max;
    std::string Shown;
  } const cases[] = {
      {"        0.100 ch02 }} 10", 100, "\"        0.100 ch02 }} 10\""},
      {"a\"b\\c", 100, "\"a\\\"b\\\\c\""},
      {"\x1B[2J\x07\t\x7F", 100, "\"\\x1B[2J\\x07\\x09\\x7F\""},
      {"Невозможно остановить ТРК", 100, "\"Невозможно остановить ТРК\""},
      {"\xC2\x9B"
       "1m",
       100, "\"\\xC2\\x9B1m\""},                                        // a C1 control: a terminal's CSI
      {"\xFF\xD0 \xE0\x80\x80", 100, "\"\\xFF\\xD0 \\xE0\\x80\\x80\""}, // no whole character, an overlong one
      {std::string(150, 'x'), 100, "\"" + std::string(100, 'x') + "...\" (150 bytes)"},
      {"ЖЖЖ", 2, "\"ЖЖ...\" (6 bytes)"},
  };
  for (const Case& c : cases) EXPECT_EQ(trace::Quoted(c.Text, c.Max), c.Shown) << c.Text;
  // Escaped adds no quotes around the text, and so leaves a quote inside it as it is; control
  // bytes are still written out.
  EXPECT_EQ(trace::Escaped("a\"b\x1B", 100), "a\"b\\x1B");
}

} // namespace
