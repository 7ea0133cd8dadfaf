// The integer of an INI value, written as Delphi's StrToInt accepts it.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "platform/IniFile.h"

namespace {

// A row that sets only Text is a refusal, because Expected then keeps its nullopt default.
struct Case {
  std::string Text;
  std::optional<int32_t> Expected = std::nullopt; // nothing: not an integer
};

// The 32-bit limits are tried from both sides: 2147483647 parses and 2147483648 does not. Hex is
// held to the same signed range, so $80000000 is refused rather than wrapped to a negative number,
// while -$80000000 is exactly the minimum. The text with a NUL inside needs its explicit length:
// built from the plain literal it would end at the NUL and test "1", which is valid.
const Case kCases[] = {
    {.Text = "0", .Expected = 0},
    {.Text = "2", .Expected = 2},
    {.Text = "007", .Expected = 7},
    {.Text = "+5", .Expected = 5},
    {.Text = "-17", .Expected = -17},
    {.Text = "  42\t", .Expected = 42},
    {.Text = "\t-3 ", .Expected = -3},
    {.Text = "2147483647", .Expected = std::numeric_limits<int32_t>::max()},
    {.Text = "-2147483648", .Expected = std::numeric_limits<int32_t>::min()},
    {.Text = "2147483648"},
    {.Text = "-2147483649"},
    {.Text = "99999999999999999999"},
    {.Text = "$1F", .Expected = 31},
    {.Text = "$1f", .Expected = 31},
    {.Text = "0x1F", .Expected = 31},
    {.Text = "0X1f", .Expected = 31},
    {.Text = "-$10", .Expected = -16},
    {.Text = "+0x10", .Expected = 16},
    {.Text = "$7FFFFFFF", .Expected = std::numeric_limits<int32_t>::max()},
    {.Text = "-$80000000", .Expected = std::numeric_limits<int32_t>::min()},
    {.Text = "$80000000"},
    {.Text = "$FFFFFFFF"},
    {.Text = ""},
    {.Text = "   "},
    {.Text = "abc"},
    {.Text = "-"},
    {.Text = "+"},
    {.Text = "$"},
    {.Text = "0x"},
    {.Text = "1F"},
    {.Text = "$1G"},
    {.Text = "1 2"},
    {.Text = "- 1"},
    {.Text = "--1"},
    {.Text = "+-1"},
    {.Text = "1.0"},
    {.Text = "1e3"},
    {.Text = "12abc"},
    {.Text = "3 ; note"},
    {.Text = "x1F"},
    {.Text = "0x-1"},
    {.Text = std::string("1\0", 2)},
    {.Text = "\xD2"},
};

TEST(ParseIniInteger, Table) {
  for (const Case& c : kCases) {
    SCOPED_TRACE("\"" + c.Text + "\"");
    // No row expects 12345, so finding it afterwards proves that the parse wrote nothing.
    int32_t value = 12345;
    bool ok = plat::ParseIniInteger(c.Text, value);
    EXPECT_EQ(ok, c.Expected.has_value());
    // One check serves both outcomes: "$1F" must give 31, "abc" must still show 12345.
    EXPECT_EQ(value, c.Expected.value_or(12345)) << "a failed parse leaves the value as it was";
  }
}

} // namespace
