/*
 * Redraws a terminal frame in place by moving up over the lines of the last one, so nothing else
 * may move the cursor between two Draw calls.
 */
#include "board/Screen.h"

namespace board {

plat::ConsoleSize Screen::Size() const {
  const plat::ConsoleSize size = plat::SizeOf(Stream);
  if (size.Columns <= 0 || size.Rows <= 0) return {80, 24};
  return size;
}

void Screen::Draw(const std::vector<std::string>& Above, const std::vector<std::string>& Frame,
                  const plat::ConsoleSize& LaidOutFor) {
  if (Drawn > 0 && (LaidOutFor.Columns != DrawnOn.Columns || LaidOutFor.Rows != DrawnOn.Rows)) {
    plat::EraseWindow(Stream);
    Drawn = 0;
  }
  plat::CursorUp(Stream, Drawn);
  DrawnOn = LaidOutFor;
  for (const std::vector<std::string>* part : {&Above, &Frame})
    for (const std::string& line : *part) {
      plat::WriteText(Stream, line);
      plat::EraseLineRest(Stream);
      plat::WriteText(Stream, "\n");
    }
  plat::EraseBelow(Stream);
  // Only Frame is counted: the lines of Above stay and are not written over next time.
  Drawn = static_cast<int>(Frame.size());
}

} // namespace board
