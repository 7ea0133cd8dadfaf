#include <fenv.h>
#include <fpu_control.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include <gtest/gtest.h>

#include "tests/support/ModeFileSandbox.h"

namespace drvtest {

struct ModeFileSandbox::Saved {
  std::filesystem::path Dir;
  std::optional<std::string> Windir;
};

ModeFileSandbox::ModeFileSandbox() : State(std::make_unique<Saved>()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vesk-drvtest-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  State->Dir = pattern;
  if (const char* old = getenv("WINDIR")) State->Windir = old;
  setenv("WINDIR", pattern.c_str(), 1);
}

ModeFileSandbox::~ModeFileSandbox() {
  if (State->Windir)
    setenv("WINDIR", State->Windir->c_str(), 1);
  else
    unsetenv("WINDIR");
  std::error_code ignored;
  std::filesystem::remove_all(State->Dir, ignored);
}

std::string ModeFileSandbox::Path() const { return (State->Dir / "cnf.INI").string(); }

void ModeFileSandbox::Write(const std::string& Content) {
  std::ofstream(Path(), std::ios::binary | std::ios::trunc) << Content;
}

void ModeFileSandbox::Remove() {
  std::error_code ignored;
  std::filesystem::remove_all(Path(), ignored);
}

std::string ModeFileSandbox::Read() const {
  std::ifstream in(Path(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void ModeFileSandbox::BlockWrites() {
  Remove();
  std::filesystem::create_directory(Path());
}

ScopedFpTraps::ScopedFpTraps() : Previous(static_cast<unsigned>(fegetexcept())) {
  feclearexcept(FE_ALL_EXCEPT);
  feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
}

ScopedFpTraps::~ScopedFpTraps() {
  fedisableexcept(FE_ALL_EXCEPT);
  feclearexcept(FE_ALL_EXCEPT);
  feenableexcept(static_cast<int>(Previous));
}

ScopedDoublePrecisionFpu::ScopedDoublePrecisionFpu() {
  fpu_control_t cw;
  _FPU_GETCW(cw);
  Previous = cw;
  cw = static_cast<fpu_control_t>((cw & ~_FPU_EXTENDED) | _FPU_DOUBLE);
  _FPU_SETCW(cw);
}

ScopedDoublePrecisionFpu::~ScopedDoublePrecisionFpu() {
  fpu_control_t cw = static_cast<fpu_control_t>(Previous);
  _FPU_SETCW(cw);
}

} // namespace drvtest
