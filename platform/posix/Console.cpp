/*
 * Writes text and cursor control to standard output or standard error through stdio. The cursor
 * and erase routines all go through Sequence, which drops escape sequences when the stream is no
 * terminal, so redirected output holds only the text itself.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/Console.h"

namespace plat {
namespace {

int DescriptorOf(ConsoleStream S) { return S == ConsoleStream::Output ? STDOUT_FILENO : STDERR_FILENO; }
std::FILE* FileOf(ConsoleStream S) { return S == ConsoleStream::Output ? stdout : stderr; }

void Sequence(ConsoleStream S, const std::string& Text) {
  if (IsTerminal(S)) WriteText(S, Text);
}

} // namespace

void UseUtf8Console() {}

bool IsTerminal(ConsoleStream Stream) { return isatty(DescriptorOf(Stream)) == 1; }

ConsoleSize SizeOf(ConsoleStream Stream) {
  winsize ws{};
  if (!IsTerminal(Stream) || ioctl(DescriptorOf(Stream), TIOCGWINSZ, &ws) != 0) return {};
  return {ws.ws_col, ws.ws_row};
}

bool WriteText(ConsoleStream Stream, std::string_view Utf8) {
  std::FILE* f = FileOf(Stream);
  const bool written = std::fwrite(Utf8.data(), 1, Utf8.size(), f) == Utf8.size();
  // The flush stands before the && so that it runs even after a short write.
  return std::fflush(f) == 0 && written;
}

void CursorUp(ConsoleStream Stream, int Lines) {
  // Terminals take a count of 0 as 1, so zero must send nothing. The carriage return then goes to
  // the first column.
  if (Lines > 0) Sequence(Stream, "\x1b[" + std::to_string(Lines) + "A\r");
}

void EraseLineRest(ConsoleStream Stream) { Sequence(Stream, "\x1b[K"); }

void EraseBelow(ConsoleStream Stream) { Sequence(Stream, "\x1b[J"); }

void EraseWindow(ConsoleStream Stream) { Sequence(Stream, "\x1b[H\x1b[2J"); }

void ShowCursor(ConsoleStream Stream, bool Visible) { Sequence(Stream, Visible ? "\x1b[?25h" : "\x1b[?25l"); }

} // namespace plat
