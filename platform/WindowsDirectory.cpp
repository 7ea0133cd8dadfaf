#include "platform/WindowsDirectory.h"

#include <mutex>
#include <optional>
#include <vector>

namespace plat {
namespace {

std::mutex gOverrideLock;
std::optional<std::string> gOverride;

} // namespace

void OverrideWindowsDirectory(std::optional<std::string> Dir) {
  std::lock_guard<std::mutex> lock(gOverrideLock);
  gOverride = std::move(Dir);
}

std::string WindowsDirectory() {
  {
    std::lock_guard<std::mutex> lock(gOverrideLock);
    if (gOverride) return *gOverride;
  }
  std::vector<char> buffer(256);
  // The directory may change between the calls; ask until it fits.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const uint32_t n = GetWindowsDirectoryA(buffer.data(), static_cast<uint32_t>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(n); // too small: n is the size needed, with the terminating NUL
  }
  return {};
}

} // namespace plat
