#include "simc/TraceFile.h"

#include <utility>

namespace simc {

bool TraceFile::Open(const std::string& Path) {
  auto opened = std::make_unique<sim::FileLineSink>(Path);
  if (!opened->IsOpen()) return false;
  sim::LineSink out = opened->Sink();
  std::unique_ptr<sim::FileLineSink> old;
  {
    std::lock_guard<std::mutex> g(Mutex);
    old = std::exchange(File, std::move(opened));
    Out = std::move(out);
  }
  return true; // the old file closes here, outside the lock
}

void TraceFile::Close() {
  std::unique_ptr<sim::FileLineSink> old;
  std::lock_guard<std::mutex> g(Mutex);
  old = std::move(File);
  Out = nullptr;
}

sim::LineSink TraceFile::Sink() {
  return [this](const std::string& Line) {
    std::lock_guard<std::mutex> g(Mutex);
    if (Out) Out(Line);
  };
}

} // namespace simc
