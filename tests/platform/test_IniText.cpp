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
  std::optional<int32_t> Expected = std::nullopt; // nothing: no integer there
};

const Query kQueries[] = {
    {.Section = "A", .Key = "x", .Expected = 1},
    {.Section = "VESK", .Key = "Mode1", .Expected = 5},  // the first line of a key
    {.Section = "vesk", .Key = "MODE2", .Expected = 31}, // names in any case, blanks around
    {.Section = "VESK", .Key = "Mode3"},                 // no integer
    {.Section = "VESK", .Key = "Mode4"},                 // a section met again adds nothing
    {.Section = "B", .Key = "k", .Expected = 6},
    {.Section = "B", .Key = "last"}, // a last line without its break keeps its '\r'
    {.Section = "B", .Key = "none"},
    {.Section = "C", .Key = "x"},
    {.Section = "VESK\nMode1", .Key = "x"},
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
