// The journal of a write in place: the text that makes an INI file safe to change where it lies,
// when its folder takes no temporary file beside it. No file access here; the POSIX INI file
// (posix/IniFile.cpp) reads and writes files with it. Internal to the platform layer and its tests.
//
// A write in place first appends the journal to the file: blanks, a line break, then comment
// lines that hold the new content from its first change on, and a last line with their hash and
// length. Only when that is on disk does it overwrite the file's own bytes and cut the journal
// off again. So whatever stops the writer (a kill, a full disk, a crash), the file is one of:
//   - the old file, and maybe the start of a journal: comments, which every reader skips;
//   - its own bytes, changed partly, wholly or not at all, and then a whole journal: readers take
//     the content from the journal, and the next writer finishes the write;
//   - the new file.
// A cut journal never passes for a whole one (its last line and hash are missing), and the file's
// own bytes change only while a whole journal stands behind them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace plat::ini {

// No journal is longer, so that a reader never loads more than this of a file for one (a mode
// file's journal takes a few hundred bytes).
constexpr std::size_t kJournalMax = std::size_t{16} << 20;

// The text that a write in place appends to a file holding Old, to turn it into New; empty when
// the change is too large for a journal.
std::string JournalFor(std::string_view Old, std::string_view New);

// Where New first differs from Old: a write in place overwrites the file from there on.
std::size_t FirstChange(std::string_view Old, std::string_view New);

// A whole journal at the end of a file: the file's first Keep bytes, then Tail, are the content
// that its writer wrote.
struct Journal {
  std::size_t Keep = 0;
  std::string Tail;
};

// How many of a file's last bytes hold the line that ends a journal, at most.
constexpr std::size_t kJournalEndMax = 96;

// From a file's last bytes (up to kJournalEndMax of them): how many bytes at the end of the file
// a whole journal takes. Nothing when the file does not end with a journal's last line.
std::optional<std::size_t> JournalSpan(std::string_view LastBytes);

// The journal in the file's last bytes Span, which start at offset At (as long as JournalSpan
// gave): nothing unless they are a whole journal written there.
std::optional<Journal> ReadJournal(std::string_view Span, std::size_t At);

// A file's text, and what a write in place that was stopped left in it.
struct Settled {
  enum class Left {
    Nothing, // no journal: Content is the file
    Whole,   // a whole journal: Content is its writer's new content, which the file becomes
             // once Pending's tail is written at Pending.Keep and the file is cut to Content
    Part,    // the start of a journal after the untouched old file: Content is that file, which
             // the file becomes once cut to Content (a journal cut inside its first line is
             // nothing but a comment line, as the file might have of its own, and stays)
  };
  Left State = Left::Nothing;
  std::string Content; // what readers take the file for
  Journal Pending;
};
Settled Settle(std::string_view File);

} // namespace plat::ini
