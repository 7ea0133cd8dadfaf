// What a read keeps of an INI text: the same values whether the text arrives whole or in pieces
// cut anywhere, a line break between two pieces included.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/IniText.h"

namespace {

const std::string kText = "; top\r\n[A]\r\nx=1\r\n\r\n[VESK]\r\nMode1=5\r\n  mode2 = $1F \r\nMode3=abc\r\nMode1=9\r\n"
                          "[vesk]\r\nMode4=4\r\n[B]\nk=\"6\"\nlast=7\r";

struct Query {
  const char* Section;
  const char* Key;
  std::optional<int32_t> Expected;
};

const Query kQueries[] = {
    {"A", "x", 1},
    {"VESK", "Mode1", 5},            // the first line of a key
    {"vesk", "MODE2", 31},           // names in any case, blanks around
    {"VESK", "Mode3", std::nullopt}, // no integer
    {"VESK", "Mode4", std::nullopt}, // a section met again adds nothing
    {"B", "k", 6},
    {"B", "last", std::nullopt}, // a last line without its break keeps its '\r'
    {"B", "none", std::nullopt},
    {"C", "x", std::nullopt},
    {"VESK\nMode1", "x", std::nullopt},
};

void ExpectValues(const plat::ini::Values& V, const std::string& How) {
  for (const Query& q : kQueries)
    EXPECT_EQ(V.Integer(q.Section, q.Key), q.Expected) << How << ": [" << q.Section << "] " << q.Key;
}

TEST(IniText, ValuesAreTheSameHoweverTheTextArrives) {
  for (std::size_t cut = 0; cut <= kText.size(); ++cut) {
    plat::ini::Values v;
    v.Read(std::string_view(kText).substr(0, cut));
    v.Read(std::string_view(kText).substr(cut));
    v.End();
    ExpectValues(v, "cut at " + std::to_string(cut));
  }
  plat::ini::Values bytes;
  for (char c : kText) bytes.Read(std::string_view(&c, 1));
  bytes.End();
  ExpectValues(bytes, "byte by byte");
}

} // namespace
