// What the C interface's GoogleTest cases share: the driver linked into the test program, its
// pauses recorded instead of slept, and the last error of the calling thread as text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/Pause.h"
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
  void SetUp() override {
    Previous = plat::SetPauseHook([](uint32_t) {});
  }
  void TearDown() override { plat::SetPauseHook(Previous); }

private:
  plat::PauseHook Previous = nullptr;
};

} // namespace capitest
