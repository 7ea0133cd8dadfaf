// What stands at a file's name: a regular file, a folder, a device, a FIFO, ...
#pragma once

namespace plat {

enum class FileKind { None, Regular, Directory, CharacterDevice, BlockDevice, Fifo, Socket, Other };

// "a FIFO", "a folder", ...: the kind as a message names it.
const char* KindText(FileKind Kind);

} // namespace plat
