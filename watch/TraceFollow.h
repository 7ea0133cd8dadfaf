// Follows the current file of a trace that a running host writes, line by line, across its
// rotations: the host renames the file to PATH.1 and begins a new PATH. A new file at the path is
// noticed by its identity (a file renamed, or removed and made anew), a file emptied or written
// anew in place by its size and its first line; the old file's last lines are read to its end
// before the new file's first. Only reads: the file is opened sharing everything, so the host can
// rename and remove it meanwhile, and closed once a new file has taken its place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/InputFile.h"
#include "trace/TraceInput.h"

namespace watch {

class TraceFollow {
public:
  // A longer line is cut, as the trace's reader cuts it.
  static constexpr std::size_t kMaxLine = trace::TraceInput::kMaxLine;

  explicit TraceFollow(std::string Path);

  // Where the follower stands after a poll.
  enum class Standing {
    Following, // a file is open at the path and has been read to its end
    Missing,   // no file at the path (yet, or any more)
    Unreadable // a file is there that cannot be opened or read (Problem says why)
  };

  class Sink {
  public:
    // One line, without its LF (and a CR before it).
    virtual void Line(std::string_view Text) = 0;
    // A file begins: its lines follow. Rewritten: the same file read again from its start,
    // which was emptied or written anew in place.
    virtual void FileBegins(bool Rewritten) = 0;

  protected:
    ~Sink() = default;
  };

  // Reads what the path's file has gained since the last poll and hands it on: everything, or
  // about Budget bytes of the current file (Behind() says whether more is there). A line still
  // being written (no LF yet) waits for the next poll; one that never got its LF before its file
  // was replaced is left out.
  Standing Poll(Sink& To, uint64_t Budget = UINT64_MAX);
  // Whether the last poll left part of the current file unread, and how far it has been read.
  bool Behind() const { return Lagging; }
  uint64_t Offset() const { return At; }

  const std::string& Path() const { return Name; }
  const std::string& Problem() const { return Why; }
  // Bytes read so far, over every file.
  uint64_t BytesRead() const { return Total; }

private:
  bool ReadOn(Sink& To, uint64_t Budget = UINT64_MAX);
  bool Rewritten();
  void Begin(Sink& To, bool Again);

  const std::string Name;
  plat::InputFile File;
  uint64_t At = 0; // read up to here
  bool Lagging = false;
  std::string Pending; // a line without its LF yet
  std::string Head;    // the file's first line, with its LF, once read
  bool HeadDone = false;
  std::vector<char> Buffer;
  std::string Why;
  uint64_t Total = 0;
};

} // namespace watch
