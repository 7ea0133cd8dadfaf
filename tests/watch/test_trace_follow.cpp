// The follower of a trace's current file, through what a writer and an administrator do to it:
// appended to (a line in two writes), rotated (renamed to PATH.1, a new PATH), emptied and written
// anew in place, removed and made anew. After each step a poll must hand on exactly the lines
// new since the last one, each once, the old file's last lines before the new file's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/ScratchDir.h"
#include "watch/TraceFollow.h"

namespace {

using watch::TraceFollow;
using Standing = TraceFollow::Standing;

class Recorder : public TraceFollow::Sink {
public:
  void Line(std::string_view Text) override { Seen.emplace_back(Text); }
  void FileBegins(bool Rewritten) override { Seen.push_back(Rewritten ? "<again>" : "<begins>"); }
  std::vector<std::string> Seen;
};

void Write(const std::string& Path, const char* Mode, const std::string& Text) {
  std::FILE* f = std::fopen(Path.c_str(), Mode);
  ASSERT_NE(f, nullptr) << Path;
  std::fwrite(Text.data(), 1, Text.size(), f);
  std::fclose(f);
}

// What a rotating writer does: its last lines, the file renamed, a new one begun.
void Rotate(const std::string& Path, const std::string& Last, const std::string& First) {
  Write(Path, "ab", Last);
  std::remove((Path + ".1").c_str());
  ASSERT_EQ(std::rename(Path.c_str(), (Path + ".1").c_str()), 0);
  Write(Path, "wb", First);
}

TEST(TraceFollow, EachLineOnceThroughRotationsRewritesAndRemovals) {
  drvtest::ScratchDir dir;
  const std::string path = dir.Path("vesk.log");
  struct Step {
    const char* What;
    std::function<void()> Do;
    Standing After;
    std::vector<std::string> Lines;
    // Windows (wine) may keep a removed file's name while a handle is open and give it to the
    // next file made there, which then reads as the old one written anew: the same lines.
    bool NameMayStay = false;
  };
  const Step steps[] = {
      {"no file yet", [] {}, Standing::Missing, {}},
      {"a new file, its last line still being written",
       [&] { Write(path, "wb", "# f1\nA\nB"); },
       Standing::Following,
       {"<begins>", "# f1", "A"}},
      {"the line finished, a CR before its LF",
       [&] { Write(path, "ab", "1\r\nC\n"); },
       Standing::Following,
       {"B1", "C"}},
      {"nothing new", [] {}, Standing::Following, {}},
      {"rotated: the old file's last lines first",
       [&] { Rotate(path, "D\n", "# f2\nE\n"); },
       Standing::Following,
       {"D", "<begins>", "# f2", "E"}},
      {"emptied and written anew, shorter",
       [&] { Write(path, "wb", "# f3\n"); },
       Standing::Following,
       {"<again>", "# f3"}},
      {"written anew in place, longer than what was read",
       [&] { Write(path, "wb", "# f4 is longer\nF\nG\n"); },
       Standing::Following,
       {"<again>", "# f4 is longer", "F", "G"}},
      {"removed, after a last line",
       [&] {
         Write(path, "ab", "H\n");
         std::remove(path.c_str());
       },
       Standing::Missing,
       {"H"},
       true},
      {"made anew", [&] { Write(path, "wb", "# f5\nI\n"); }, Standing::Following, {"<begins>", "# f5", "I"}, true},
      {"rotated with a line never finished: left out",
       [&] { Rotate(path, "J", "# f6\nK\n"); },
       Standing::Following,
       {"<begins>", "# f6", "K"}},
  };
  TraceFollow follow(path);
  Recorder seen;
  for (const Step& s : steps) {
    s.Do();
    seen.Seen.clear();
    const Standing after = follow.Poll(seen);
#ifdef _WIN32
    if (s.NameMayStay && after == Standing::Following) {
      std::replace(seen.Seen.begin(), seen.Seen.end(), std::string("<again>"), std::string("<begins>"));
      EXPECT_EQ(seen.Seen, s.Lines) << s.What;
      continue;
    }
#endif
    EXPECT_EQ(after, s.After) << s.What;
    EXPECT_EQ(seen.Seen, s.Lines) << s.What;
  }
}

// A file larger than the buffer, with lines of every length across the buffer's bounds and one
// longer than the longest line kept: read whole at once, or in parts of a budget, each line once.
TEST(TraceFollow, ReadsALargeFileWholeOrInParts) {
  drvtest::ScratchDir dir;
  const std::string path = dir.Path("vesk.log");
  std::string text;
  std::vector<std::string> lines{"<begins>"};
  for (int i = 0; text.size() < (3u << 20); ++i) {
    lines.push_back(std::string(static_cast<std::size_t>(i % 97), 'a' + static_cast<char>(i % 26)) + std::to_string(i));
    text += lines.back() + "\n";
  }
  text += std::string(TraceFollow::kMaxLine + 5000, 'z') + "\nlast\n";
  lines.push_back(std::string(TraceFollow::kMaxLine, 'z'));
  lines.push_back("last");
  Write(path, "wb", text);
  for (const uint64_t budget : {UINT64_MAX, uint64_t{1} << 20}) {
    TraceFollow follow(path);
    Recorder seen;
    int polls = 0;
    do {
      ASSERT_EQ(follow.Poll(seen, budget), Standing::Following);
      ++polls;
    } while (follow.Behind() && polls < 100);
    EXPECT_EQ(polls, budget == UINT64_MAX ? 1 : 5) << budget;
    ASSERT_EQ(seen.Seen.size(), lines.size()) << budget;
    EXPECT_TRUE(std::equal(lines.begin(), lines.end(), seen.Seen.begin())) << budget;
    EXPECT_EQ(follow.BytesRead(), text.size());
  }
}

} // namespace
