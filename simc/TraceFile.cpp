/*
 * Writes trace lines to a file or standard error, switching targets under a mutex that the sink
 * also takes for each line.
 */
#include "simc/TraceFile.h"

#include <utility>

#include "platform/OutputFile.h"

namespace simc {

void TraceFile::Closer::operator()(std::FILE* F) const { std::fclose(F); }

bool TraceFile::Open(const std::string& Path, std::string& Why) {
  std::unique_ptr<std::FILE, Closer> opened;
  std::FILE* out = stderr;
  // For "-" no file is owned, so standard error is never closed.
  if (Path != "-") {
    plat::OutputFile file;
    std::string error;
    const bool open = file.Open(Path, error);
    // Asked before the plain failure, as its message says more.
    if (file.NotRegular() != nullptr) {
      Why = "\"" + Path + "\" is " + file.NotRegular() + ", not a regular file: a trace is written to a regular file";
      return false;
    }
    if (!open) {
      Why = "cannot open \"" + Path + "\" for writing";
      return false;
    }
    opened.reset(file.Start(error));
    if (!opened) {
      Why = "cannot write to \"" + Path + "\": " + error;
      return false;
    }
    out = opened.get();
  }
  std::unique_ptr<std::FILE, Closer> old;
  {
    std::lock_guard<std::mutex> g(Mutex);
    old = std::exchange(File, std::move(opened));
    Out = out;
  }
  return true; // the old file closes here, outside the lock
}

void TraceFile::Close() {
  std::unique_ptr<std::FILE, Closer> old;
  // Declared after old and so destroyed first: the file closes once the lock is free.
  std::lock_guard<std::mutex> g(Mutex);
  old = std::move(File);
  Out = nullptr;
}

sim::LineSink TraceFile::Sink() {
  return [this](const std::string& Line) {
    std::lock_guard<std::mutex> g(Mutex);
    if (Out == nullptr) return;
    std::fputs(Line.c_str(), Out);
    std::fputc('\n', Out);
    // Flushed line by line, so the trace can be followed while it grows.
    std::fflush(Out);
  };
}

} // namespace simc
