#include "tests/support/ModeFileSandbox.h"

#include <filesystem>

#include "tests/support/posix/TestFiles.h"

namespace drvtest {

// A fresh directory given to the library as WINDIR; both go when the scope ends.
struct ModeFileSandbox::Saved {
  platform_test::TempDir Dir;
  platform_test::ScopedWindir Windir{Dir.Path.string()};
};

ModeFileSandbox::ModeFileSandbox() : State(std::make_unique<Saved>()) {}

ModeFileSandbox::~ModeFileSandbox() = default;

std::string ModeFileSandbox::Path() const { return State->Dir / "cnf.INI"; }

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

} // namespace drvtest
