#include "tests/support/ModeFileSandbox.h"

#include <filesystem>

#include "tests/support/posix/TestFiles.h"

namespace drvtest {

// A fresh directory given to the library as WINDIR; both go when the scope ends.
struct ModeFileSandbox::Saved {
  platform_test::TempDir Dir;
  platform_test::ScopedWindir Windir{Dir.Path.string()};
  std::filesystem::path Windows = Dir.Path; // what WINDIR names
};

ModeFileSandbox::ModeFileSandbox() : State(std::make_unique<Saved>()) {}

ModeFileSandbox::~ModeFileSandbox() = default;

std::string ModeFileSandbox::Path() const { return (State->Windows / "cnf.INI").string(); }

void ModeFileSandbox::Write(const std::string& Content) { platform_test::WriteFile(Path(), Content); }

void ModeFileSandbox::Remove() {
  std::error_code ignored;
  std::filesystem::remove_all(Path(), ignored);
}

std::string ModeFileSandbox::Read() const { return platform_test::ReadFile(Path()); }

void ModeFileSandbox::BlockWrites() {
  Remove();
  std::filesystem::create_directory(Path());
}

bool ModeFileSandbox::MoveInto(const std::string& Folder) {
  State->Windows = State->Dir.Path / Folder;
  std::filesystem::create_directory(State->Windows);
  setenv("WINDIR", State->Windows.c_str(), 1); // the scope's ScopedWindir puts the old value back
  return true;
}

} // namespace drvtest
