// What the C interface's GoogleTest cases share: the driver linked into the test program, its
// pauses handed to the test instead of taken, a mode file of the test's own, and the last error
// of the calling thread as text.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/ModeFileSandbox.h"
#include "tests/support/PauseHook.h"
#include "vesk/veskc.h"

namespace capitest {

// This thread's last error in an encoding.
inline std::string LastError(int32_t Encoding = VESK_TEXT_UTF8) {
  char text[512] = {};
  EXPECT_EQ(vesk_last_error(Encoding, text, sizeof text, nullptr), VESK_OK);
  return text;
}

class CapiTest : public ::testing::Test {
protected:
  drvtest::ModeFileSandbox ModeFile;
  drvtest::ScopedPauseHook NoPauses{[](uint32_t) {}};
};

} // namespace capitest
