// The integer of an INI value, written as Delphi's StrToInt accepts it.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "platform/IniFile.h"

namespace {

struct Case {
  std::string Text;
  std::optional<int32_t> Expected; // nothing: not an integer
};

const Case kCases[] = {
    {"0", 0},
    {"2", 2},
    {"007", 7},
    {"+5", 5},
    {"-17", -17},
    {"  42\t", 42},
    {"\t-3 ", -3},
    {"2147483647", std::numeric_limits<int32_t>::max()},
    {"-2147483648", std::numeric_limits<int32_t>::min()},
    {"2147483648", std::nullopt},
    {"-2147483649", std::nullopt},
    {"99999999999999999999", std::nullopt},
    {"$1F", 31},
    {"$1f", 31},
    {"0x1F", 31},
    {"0X1f", 31},
    {"-$10", -16},
    {"+0x10", 16},
    {"$7FFFFFFF", std::numeric_limits<int32_t>::max()},
    {"-$80000000", std::numeric_limits<int32_t>::min()},
    {"$80000000", std::nullopt},
    {"$FFFFFFFF", std::nullopt},
    {"", std::nullopt},
    {"   ", std::nullopt},
    {"abc", std::nullopt},
    {"-", std::nullopt},
    {"+", std::nullopt},
    {"$", std::nullopt},
    {"0x", std::nullopt},
    {"1F", std::nullopt},
    {"$1G", std::nullopt},
    {"1 2", std::nullopt},
    {"- 1", std::nullopt},
    {"--1", std::nullopt},
    {"+-1", std::nullopt},
    {"1.0", std::nullopt},
    {"1e3", std::nullopt},
    {"12abc", std::nullopt},
    {"3 ; note", std::nullopt},
    {"x1F", std::nullopt},
    {"0x-1", std::nullopt},
    {std::string("1\0", 2), std::nullopt},
    {"\xD2", std::nullopt},
};

TEST(ParseIniInteger, Table) {
  for (const Case& c : kCases) {
    SCOPED_TRACE("\"" + c.Text + "\"");
    int32_t value = 12345;
    bool ok = plat::ParseIniInteger(c.Text, value);
    EXPECT_EQ(ok, c.Expected.has_value());
    EXPECT_EQ(value, c.Expected.value_or(12345)) << "a failed parse leaves the value as it was";
  }
}

} // namespace
