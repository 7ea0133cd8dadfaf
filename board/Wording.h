// How a board words what it shows: figures in hundredths, counts with their nouns, the host's
// status codes, and text fitted to a width (UTF-8, one column a character).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace board {

// "20.00": cents or hundredths of a litre as a decimal figure with two places.
std::string Figure(int64_t Hundredths);

// "1 fault", "3 faults"; "1 reply", "2 replies" with the plural given.
std::string Counted(long long N, std::string_view One, std::string_view Many = {});

// The host status code's name: "idle", "filling", "stopped", "authorised", or "state 5A".
std::string StatusName(uint8_t Code);

// Columns a UTF-8 text takes on a terminal: one per character.
std::size_t Width(std::string_view Utf8);
// The text cut to at most Columns columns, never inside a character.
std::string Cut(std::string_view Utf8, std::size_t Columns);
// The text cut or filled with blanks to exactly Columns columns.
std::string Pad(std::string_view Utf8, std::size_t Columns);
// The text broken at spaces into lines of at most Width columns; the first line starts with
// First, the others with Indent. A word longer than a line is cut.
std::vector<std::string> Wrap(std::string_view Utf8, std::size_t Width, std::string_view Indent = {},
                              std::string_view First = {});

} // namespace board
