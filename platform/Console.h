// The terminal of a console program (the demo): its texts are UTF-8; it may be an interactive
// terminal, with a size, on which a live view redraws itself in place.
#pragma once

#include <string_view>

namespace plat {

// Win32: switches the console's output code page to UTF-8, so Cyrillic shows right whatever the
// system code page, and gives the console back the code page it had when the program exits (a
// console outlives the programs run in it). Elsewhere terminals are UTF-8 already; nothing to do.
void UseUtf8Console();

// The program's standard output and standard error.
enum class ConsoleStream { Output, Error };

// Whether the stream is an interactive terminal (a console on Win32), not a file or a pipe.
bool IsTerminal(ConsoleStream Stream);

// The visible size of the terminal on the stream, in character cells; {0, 0} when the stream is
// no terminal or its size is unknown. A resized window reports its new size on the next call.
struct ConsoleSize {
  int Columns = 0;
  int Rows = 0;
};
ConsoleSize SizeOf(ConsoleStream Stream);

// Writes UTF-8 text. A Win32 console gets it through its wide-character output, so it shows right
// whatever the code pages; a file or a pipe, and every stream elsewhere, gets the bytes as they
// are. Everything a program writes to a terminal it also moves the cursor on goes through here,
// so text and cursor moves arrive in order. False when not all of it could be written (a full
// disk behind the stream, say).
bool WriteText(ConsoleStream Stream, std::string_view Utf8);

// Cursor moves and erasing on a terminal (nothing on a file or a pipe): ANSI sequences on
// terminals, the console's own calls on Win32, where a console need not take the sequences.
// Moves the cursor to the first column of the line Lines rows up (never above the window).
void CursorUp(ConsoleStream Stream, int Lines);
// Erases from the cursor to the end of its line.
void EraseLineRest(ConsoleStream Stream);
// Erases from the cursor to the end of the window: the rest of its line and every line below.
void EraseBelow(ConsoleStream Stream);
// Erases the whole window and puts the cursor in its top left corner.
void EraseWindow(ConsoleStream Stream);
// Hides or shows the cursor, so that a view redrawn in place does not flicker with it.
void ShowCursor(ConsoleStream Stream, bool Visible);

} // namespace plat
