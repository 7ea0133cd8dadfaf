// The terminal of a console program (the demo): its texts are UTF-8.
#pragma once

namespace plat {

// Win32: switches the console's output code page to UTF-8, so Cyrillic shows right whatever the
// system code page. Elsewhere terminals are UTF-8 already; nothing to do.
void UseUtf8Console();

} // namespace plat
