// The trace file of a forecourt: the recorder's lines go to whichever file is open, or nowhere,
// and the file can be changed while exchanges run. Only a regular file (or standard error) is
// written: the open never waits (a FIFO without a reader fails at once), and what could hold a
// write up or end the host (a FIFO, a pipe, a socket, a device) is refused.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "sim/Recorder.h"

namespace simc {

class TraceFile {
public:
  // Lines go to the file at Path from now on (created or emptied; "-": standard error), the one
  // open before closed first. False, with Why saying what stood in the way and nothing changed,
  // when it cannot be opened or is no regular file.
  bool Open(const std::string& Path, std::string& Why);
  void Close();
  // The sink for the recorder; it writes one line at a time.
  sim::LineSink Sink();

private:
  struct Closer {
    void operator()(std::FILE* F) const;
  };
  std::mutex Mutex;
  std::unique_ptr<std::FILE, Closer> File; // null for standard error
  std::FILE* Out = nullptr;                // where the lines go, null for nowhere
};

} // namespace simc
