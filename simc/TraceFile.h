// The trace file of a forecourt: the recorder's lines go to whichever file is open, or nowhere,
// and the file can be changed while exchanges run.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "sim/Recorder.h"

namespace simc {

class TraceFile {
public:
  // Lines go to the file at Path from now on ("-": standard error), the one open before closed
  // first. False, and nothing changed, when it cannot be opened.
  bool Open(const std::string& Path);
  void Close();
  // The sink for the recorder; it writes one line at a time.
  sim::LineSink Sink();

private:
  std::mutex Mutex;
  std::unique_ptr<sim::FileLineSink> File;
  sim::LineSink Out;
};

} // namespace simc
