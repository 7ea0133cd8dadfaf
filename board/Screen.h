// A board on an interactive terminal, redrawn in place: each frame replaces the one before it,
// and lines written with it (operator messages) take the old frame's place and scroll on above
// the new one.
#pragma once

#include <string>
#include <vector>

#include "platform/Console.h"

namespace board {

class Screen {
public:
  explicit Screen(plat::ConsoleStream On = plat::ConsoleStream::Output) : Stream(On) {}

  // The terminal's size now (80 x 24 when it is not known): what the next frame is laid out for.
  plat::ConsoleSize Size() const;
  // Writes Above and then Frame where the last frame was, erasing what is left of it; the cursor
  // ends under the frame. A frame laid out for another size than the last starts on a clean
  // window, since the terminal may have rewrapped or moved the old one.
  void Draw(const std::vector<std::string>& Above, const std::vector<std::string>& Frame,
            const plat::ConsoleSize& LaidOutFor);

private:
  const plat::ConsoleStream Stream;
  int Drawn = 0; // lines of the frame on the screen
  plat::ConsoleSize DrawnOn;
};

} // namespace board
