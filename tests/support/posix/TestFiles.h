// Files of a POSIX test: a fresh directory per test, WINDIR set for a scope and restored after
// it, and whole files read and written. Needs neither the driver nor GoogleTest.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

namespace platform_test {

class TempDir {
public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vesk-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp(" + pattern + ") failed");
    Path = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(Path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(Path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string operator/(const std::string& Name) const { return (Path / Name).string(); }
  std::filesystem::path Path;
};

class ScopedWindir {
public:
  // Nothing: WINDIR unset for the scope.
  explicit ScopedWindir(const std::optional<std::string>& Value) {
    if (const char* old = getenv("WINDIR")) Saved = old;
    if (Value)
      setenv("WINDIR", Value->c_str(), 1);
    else
      unsetenv("WINDIR");
  }
  ~ScopedWindir() {
    if (Saved)
      setenv("WINDIR", Saved->c_str(), 1);
    else
      unsetenv("WINDIR");
  }
  ScopedWindir(const ScopedWindir&) = delete;
  ScopedWindir& operator=(const ScopedWindir&) = delete;

private:
  std::optional<std::string> Saved;
};

inline std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& Path, const std::string& Content) {
  std::ofstream(Path, std::ios::binary) << Content;
}

} // namespace platform_test
