#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Console.h"

namespace plat {
namespace {

HANDLE HandleOf(ConsoleStream S) {
  return GetStdHandle(S == ConsoleStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}
std::FILE* FileOf(ConsoleStream S) { return S == ConsoleStream::Output ? stdout : stderr; }

// A console screen buffer answers GetConsoleScreenBufferInfo; a file or a pipe does not.
bool InfoOf(HANDLE H, CONSOLE_SCREEN_BUFFER_INFO& Info) {
  return H != nullptr && H != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(H, &Info) != 0;
}

// Blanks Count cells from At on, keeping the colours of the cell under the cursor.
void Blank(HANDLE H, const CONSOLE_SCREEN_BUFFER_INFO& Info, COORD At, DWORD Count) {
  DWORD done = 0;
  FillConsoleOutputCharacterW(H, L' ', Count, At, &done);
  FillConsoleOutputAttribute(H, Info.wAttributes, Count, At, &done);
}

DWORD Cells(const CONSOLE_SCREEN_BUFFER_INFO& Info, COORD From, SHORT ToRow) {
  const DWORD width = static_cast<DWORD>(Info.dwSize.X);
  return static_cast<DWORD>(ToRow - From.Y + 1) * width - static_cast<DWORD>(From.X);
}

UINT CodePageBefore = 0; // 0: not changed

// At exit: the console's output code page as it was before UseUtf8Console.
void RestoreConsole() {
  if (CodePageBefore != 0) SetConsoleOutputCP(CodePageBefore);
  CodePageBefore = 0;
}

} // namespace

void UseUtf8Console() {
  const UINT now = GetConsoleOutputCP();
  if (now == 0 || now == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
  if (CodePageBefore != 0) return;
  CodePageBefore = now;
  // The console outlives the program: it gets its code page back however the program returns.
  std::atexit(RestoreConsole);
}

bool IsTerminal(ConsoleStream Stream) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  return InfoOf(HandleOf(Stream), info);
}

ConsoleSize SizeOf(ConsoleStream Stream) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!InfoOf(HandleOf(Stream), info)) return {};
  // The window onto the buffer, not the buffer: the buffer is usually far taller.
  return {info.srWindow.Right - info.srWindow.Left + 1, info.srWindow.Bottom - info.srWindow.Top + 1};
}

bool WriteText(ConsoleStream Stream, std::string_view Utf8) {
  const HANDLE h = HandleOf(Stream);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  std::FILE* f = FileOf(Stream);
  if (!InfoOf(h, info)) {
    const bool written = std::fwrite(Utf8.data(), 1, Utf8.size(), f) == Utf8.size();
    return std::fflush(f) == 0 && written;
  }
  // Whatever the C library still holds goes first.
  std::fflush(f);
  if (Utf8.empty()) return true;
  const int n = MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), nullptr, 0);
  if (n <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), wide.data(), n);
  DWORD written = 0;
  return WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != 0 &&
         written == wide.size();
}

void CursorUp(ConsoleStream Stream, int Lines) {
  const HANDLE h = HandleOf(Stream);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (Lines <= 0 || !InfoOf(h, info)) return;
  const int row = info.dwCursorPosition.Y - Lines;
  const COORD to{0, static_cast<SHORT>(row < info.srWindow.Top ? info.srWindow.Top : row)};
  SetConsoleCursorPosition(h, to);
}

void EraseLineRest(ConsoleStream Stream) {
  const HANDLE h = HandleOf(Stream);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!InfoOf(h, info)) return;
  Blank(h, info, info.dwCursorPosition, Cells(info, info.dwCursorPosition, info.dwCursorPosition.Y));
}

void EraseBelow(ConsoleStream Stream) {
  const HANDLE h = HandleOf(Stream);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!InfoOf(h, info)) return;
  Blank(h, info, info.dwCursorPosition, Cells(info, info.dwCursorPosition, info.srWindow.Bottom));
}

void EraseWindow(ConsoleStream Stream) {
  const HANDLE h = HandleOf(Stream);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!InfoOf(h, info)) return;
  const COORD top{0, info.srWindow.Top};
  Blank(h, info, top, Cells(info, top, info.srWindow.Bottom));
  SetConsoleCursorPosition(h, top);
}

void ShowCursor(ConsoleStream Stream, bool Visible) {
  const HANDLE h = HandleOf(Stream);
  CONSOLE_CURSOR_INFO cursor{};
  if (!GetConsoleCursorInfo(h, &cursor)) return;
  cursor.bVisible = Visible ? TRUE : FALSE;
  SetConsoleCursorInfo(h, &cursor);
}

} // namespace plat
