// A fresh directory of the test's own under the system's temporary directory, removed with
// everything in it when the scope ends.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace drvtest {

class ScratchDir {
public:
  ScratchDir() {
    static std::atomic<int> count{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    Dir = std::filesystem::temp_directory_path() /
          ("vesk-test-" + std::to_string(stamp) + "-" + std::to_string(count.fetch_add(1)));
    std::filesystem::create_directories(Dir);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(Dir, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // A file's path in the directory, as the platform's file functions take it.
  std::string Path(const std::string& Name) const { return (Dir / Name).string(); }

  // A file's lines, without their line ends (a CR before the LF taken off too); none when it is missing.
  static std::vector<std::string> Lines(const std::string& File) {
    std::ifstream in(File, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }
  static std::string Content(const std::string& File) {
    std::ifstream in(File, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

private:
  std::filesystem::path Dir;
};

} // namespace drvtest
