// The application object of the UI platform: the host's main window handle, which the
// programming dialog uses as its owner.
#pragma once

namespace plat {

struct TApplication {
  void* Handle = nullptr; // HWND on Windows
};

extern TApplication Application;

} // namespace plat
