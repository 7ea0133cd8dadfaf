/*
 * Holds the real cnf.INI in memory while a test uses its path. The constructor saves and removes
 * the file, and the destructor writes it back. Changes through the class are bracketed by cache
 * flushes, so the profile API and direct file access see the same content.
 */
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "tests/support/ModeFileSandbox.h"

namespace drvtest {
namespace {

// The profile API caches files; flushing it makes it read what the test wrote.
void FlushProfileCache(const std::string& Path) { WritePrivateProfileStringA(nullptr, nullptr, nullptr, Path.c_str()); }

std::string Slurp(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

struct ModeFileSandbox::Saved {
  std::string File;
  // Without a value, no regular file was there and none is recreated; an empty file is kept as an
  // empty string and comes back empty.
  std::optional<std::string> Content;
};

ModeFileSandbox::ModeFileSandbox() : State(std::make_unique<Saved>()) {
  char dir[MAX_PATH + 1] = {};
  UINT n = GetWindowsDirectoryA(dir, sizeof dir);
  State->File = std::string(dir, n) + "\\cnf.INI";
  FlushProfileCache(State->File);
  if (std::filesystem::is_regular_file(State->File)) State->Content = Slurp(State->File);
  Remove();
}

ModeFileSandbox::~ModeFileSandbox() {
  FlushProfileCache(State->File);
  std::error_code ignored;
  // Whatever the test left goes first: a directory from BlockWrites would keep the old file from
  // being opened for writing.
  std::filesystem::remove_all(State->File, ignored);
  if (State->Content) std::ofstream(State->File, std::ios::binary | std::ios::trunc) << *State->Content;
  FlushProfileCache(State->File);
}

std::string ModeFileSandbox::Path() const { return State->File; }

void ModeFileSandbox::Write(const std::string& Content) {
  FlushProfileCache(State->File);
  std::ofstream(State->File, std::ios::binary | std::ios::trunc) << Content;
  FlushProfileCache(State->File);
}

void ModeFileSandbox::Remove() {
  FlushProfileCache(State->File);
  std::error_code ignored;
  std::filesystem::remove_all(State->File, ignored);
  FlushProfileCache(State->File);
}

std::string ModeFileSandbox::Read() const {
  // Flushed even for reading, so that the stream sees what was written through the profile API.
  FlushProfileCache(State->File);
  return Slurp(State->File);
}

void ModeFileSandbox::BlockWrites() {
  Remove();
  std::filesystem::create_directory(State->File);
}

bool ModeFileSandbox::MoveInto(const std::string&) { return false; }

} // namespace drvtest
