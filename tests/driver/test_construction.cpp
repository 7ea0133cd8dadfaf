// A new driver: its channels idle and its modes from the mode file, the factories, and the
// mode file's name.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "driver/LibraryState.h"
#include "platform/Application.h"
#include "platform/IniFile.h"
#include "platform/WindowsDirectory.h"
#include "tests/support/DriverTest.h"

namespace {

using drvtest::DriverTest;

class Construction : public DriverTest {};

// D is the fixture's driver, already built on Port when the body runs, so these checks see the
// state the constructor left, before any call on the driver.
TEST_F(Construction, EveryChannelStartsIdle) {
  EXPECT_EQ(D.Port, &Port);
  for (int ch = 1; ch <= 32; ++ch) {
    SCOPED_TRACE("channel " + std::to_string(ch));
    EXPECT_EQ(D.Price[ch].Get(), 0.0);
    EXPECT_EQ(D.LinkState[ch].Get(), 1);
    EXPECT_EQ(D.Volume[ch].Get(), 0.0);
    EXPECT_EQ(D.VolumeLimit[ch].Get(), 0.0);
    EXPECT_EQ(D.AvgVolume[ch].Get(), 0.0);
    EXPECT_EQ(D.Money[ch].Get(), 0.0);
    EXPECT_EQ(D.MoneyLimit[ch].Get(), 0.0);
    EXPECT_EQ(D.HoldCount[ch].Get(), 0);
    EXPECT_FALSE(D.Started[ch].Get());
    EXPECT_EQ(D.Mode[ch].Get(), 2);
    EXPECT_EQ(D.AuxReading[ch].Get(), -1.0);
    // ReplyLen lives in the vesk namespace, not in the driver, so drivers in one process share it
    // and each construction sets it back to 0.
    EXPECT_EQ(vesk::ReplyLen[ch].Get(), 0);
  }
  EXPECT_EQ(drvtest::HeldLocks(D), "");
  // Construction talks to no dispenser.
  EXPECT_TRUE(Port.Trace().empty());
}

TEST_F(Construction, HandsTheWindowHandleToTheApplication) {
  int window = 0;
  // The handle goes to plat::Application, which is process-wide, so the check reads it there and
  // not from the driver.
  TestDriver other(&window, &Port);
  EXPECT_EQ(plat::Application.Handle.load(), &window);
}

TEST_F(Construction, ANewDriverClearsReplyLenAndLeavesOthersAlone) {
  // Gives each channel a nonzero length, 101 to 132, which fits in uint8_t, so a channel that the
  // next constructor skipped would show.
  for (int ch = 1; ch <= 32; ++ch) vesk::ReplyLen[ch].Set(static_cast<uint8_t>(ch + 100));
  D.Volume[4].Set(3.5);
  D.Started[4].Set(true);
  // Taken after channel 4 has moved off its defaults; had the second constructor reset D's fields,
  // the two snapshots would differ.
  const std::string before = drvtest::Fields(D);

  fake::Dispatcher otherPort;
  TestDriver other(nullptr, &otherPort);
  for (int ch = 1; ch <= 32; ++ch) EXPECT_EQ(vesk::ReplyLen[ch].Get(), 0) << "channel " << ch;
  EXPECT_EQ(drvtest::Fields(D), before);
}

TEST_F(Construction, FactoriesMakeDistinctDriversAndRememberTheLatest) {
  int window = 0;
  // A nonzero mark: reading 0 after the factory call shows that the factory ran a full
  // construction. It is set again before the second factory for the same reason.
  vesk::ReplyLen[9].Set(44);
  TVM30* first = GetVM30(12345, &window, &Port);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(vesk::Driver.load(), first);
  EXPECT_EQ(vesk::ReplyLen[9].Get(), 0);

  vesk::ReplyLen[9].Set(44);
  // The extra integers are arbitrary, negative and very large ones included; the comparisons below
  // show that they change neither the fields nor the exchanges.
  TVM30* second = GetDriver25(-7, &window, &Port, 1, -2, 3, 0x7FFFFFFF, -4);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(vesk::Driver.load(), second);
  EXPECT_EQ(vesk::ReplyLen[9].Get(), 0);
  EXPECT_EQ(plat::Application.Handle.load(), &window);

  // Both behave alike: the same fields and the same wire for the same calls.
  EXPECT_EQ(drvtest::Fields(*first), drvtest::Fields(*second));
  // Both drivers talk through the same Port, so the trace is emptied before each call; otherwise
  // the second trace would also hold the first driver's lines.
  Port.ClearTrace();
  first->SetPrice(2, 0, 0, 0, 0, 12.34);
  const auto wireA = Port.Trace();
  Port.ClearTrace();
  second->SetPrice(2, 0, 0, 0, 0, 12.34);
  EXPECT_EQ(Port.Trace(), wireA);
  EXPECT_EQ(drvtest::Fields(*first), drvtest::Fields(*second));

  // Releasing an older driver leaves the reference alone; releasing the latest clears it, so
  // the programming dialog never reaches a released driver.
  delete first;
  EXPECT_EQ(vesk::Driver.load(), second);
  delete second;
  EXPECT_EQ(vesk::Driver.load(), nullptr);
}

TEST_F(Construction, ConfigFileNameIsTheWindowsDirectoryAndCnfIni) {
  char dir[256] = {};
  // The returned length leaves out the terminating zero, so it can be used directly as the string
  // length below.
  const uint32_t n = plat::GetWindowsDirectoryA(dir, sizeof dir);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(D.ConfigFileName(), std::string(dir, n) + "\\cnf.INI");
}

// Modes come from the mode file; anything unreadable reads as 2 and any integer is kept.
struct ModeFileCase {
  const char* Name;
  const char* Content;                        // nullptr: no file
  std::vector<std::pair<int, int32_t>> Modes; // channels whose mode is not 2
};

TEST(ConstructionModes, ReadFromTheModeFile) {
  const ModeFileCase cases[] = {
      {.Name = "no file", .Content = nullptr, .Modes = {}},
      {.Name = "empty file", .Content = "", .Modes = {}},
      {.Name = "Mode5=0 and a key that is not a number",
       .Content = "[VESK]\r\nMode5=0\r\nMode7=abc\r\n",
       .Modes = {{5, 0}}},
      {.Name = "every channel",
       .Content = "[VESK]\r\nMode1=0\r\nMode2=1\r\nMode16=0\r\nMode31=1\r\nMode32=0\r\n",
       .Modes = {{1, 0}, {2, 1}, {16, 0}, {31, 1}, {32, 0}}},
      {.Name = "values outside the defined modes are kept",
       .Content = "[VESK]\r\nMode9=300\r\nMode10=-1\r\nMode11=5\r\n",
       .Modes = {{9, 300}, {10, -1}, {11, 5}}},
      {.Name = "other sections and keys do not count",
       .Content = "[Other]\r\nMode3=0\r\n[VESK]\r\nMode03x=1\r\nMode33=0\r\nMode0=1\r\nMode4=1\r\n",
       .Modes = {{4, 1}}},
      {.Name = "no VESK section", .Content = "[VESK01]\r\nMode6=0\r\n", .Modes = {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    drvtest::Stage stage;
    // The file must be in place before the driver is built, because the modes are read during
    // construction. A null Content skips the write, while an empty string still creates a file.
    if (c.Content) stage.Box.Write(c.Content);
    TestDriver d(nullptr, &stage.Port);
    for (int ch = 1; ch <= 32; ++ch) {
      // Channels the case does not list must read 2. With Mode9=300, channel 9 expects 300 and
      // channel 8 expects 2.
      int32_t expected = 2;
      for (const auto& [channel, mode] : c.Modes)
        if (channel == ch) expected = mode;
      EXPECT_EQ(d.Mode[ch].Get(), expected) << "channel " << ch;
    }
  }
}

TEST(ConstructionModes, ReleaseLeavesTheModeFileAsItWas) {
  drvtest::Stage stage;
  const std::string content = "; kept\r\n[VESK]\r\nMode1=1\r\nMode3=2\r\n";
  stage.Box.Write(content);
  {
    // The inner scope destroys the driver before the file is read back, so whatever release does
    // to the file is included in the comparison.
    TestDriver d(nullptr, &stage.Port);
    EXPECT_EQ(d.Mode[1].Get(), 1);
  }
  // Compares the whole text, so a lost comment line, a reordered key or a changed line ending
  // fails as well as a changed mode.
  EXPECT_EQ(stage.Box.Read(), content);
}

} // namespace
