// The INI file through the real profile API, in a directory of its own per test.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "vesk/Exceptions.h"
#include "platform/IniFile.h"

namespace {

// File is a full path on purpose: the profile API looks for a bare file name in the Windows
// directory instead. The file itself does not exist until a test writes it.
class Win32IniFile : public ::testing::Test {
protected:
  void SetUp() override {
    char temp[MAX_PATH];
    ASSERT_NE(GetTempPathA(MAX_PATH, temp), 0u);
    // CreateDirectoryA fails on a name that exists, so creating the directory is also the check
    // that it is new. A taken name only moves on to the next number, and Dir stays empty if all
    // 1000 tries fail.
    for (unsigned i = 0; Dir.empty() && i < 1000; ++i) {
      std::string candidate = std::string(temp) + "vesk-plat-" + std::to_string(GetCurrentProcessId()) + "-" +
                              std::to_string(GetTickCount()) + "-" + std::to_string(i);
      if (CreateDirectoryA(candidate.c_str(), nullptr)) Dir = candidate;
    }
    ASSERT_FALSE(Dir.empty());
    File = Dir + "\\cnf.INI";
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(Dir, ignored);
  }
  // Binary mode keeps "\r\n" as given; text mode would turn it into "\r\r\n". The temporary stream
  // closes at the end of the statement, so the content is in the file before a test reads it.
  void Write(const std::string& Content) { std::ofstream(File, std::ios::binary) << Content; }

  std::string Dir;
  std::string File;
};

TEST_F(Win32IniFile, WrittenValuesReadBack) {
  plat::TIniFile ini(File);
  ini.WriteInteger("VESK", "Mode1", 3);
  ini.WriteInteger("VESK", "Mode32", -5);
  ini.WriteInteger("VESK01", "Port", 2147483647);
  ini.WriteInteger("VESK", "Mode1", 0);
  // The default of 2 differs from both values written, so 0 can only be the second write replacing
  // the 3.
  EXPECT_EQ(ini.ReadInteger("VESK", "Mode1", 2), 0);
  EXPECT_EQ(ini.ReadInteger("vesk", "MODE32", 2), -5);
  EXPECT_EQ(plat::TIniFile(File).ReadInteger("VESK01", "Port", 2), 2147483647);

  // On disk at once, for another process (the next start of the host) to read.
  std::ifstream in(File, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Mode1=0"), std::string::npos) << text;
  EXPECT_NE(text.find("[VESK01]"), std::string::npos) << text;
}

TEST_F(Win32IniFile, ValuesThatAreNoIntegersReadDefault) {
  // Mode5 holds a 5, 300 blanks and an x. Cut off among the blanks it would trim to a valid 5;
  // read whole it is no integer.
  Write("[VESK]\r\nMode1=abc\r\nMode2= 12 \r\nMode3=$1F\r\nMode4=\r\nMode5=5" + std::string(300, ' ') + "x\r\n");
  plat::TIniFile ini(File);
  EXPECT_EQ(ini.ReadInteger("VESK", "Mode1", 2), 2);
  EXPECT_EQ(ini.ReadInteger("VESK", "Mode2", 2), 12);
  EXPECT_EQ(ini.ReadInteger("VESK", "Mode3", 2), 31);
  EXPECT_EQ(ini.ReadInteger("VESK", "Mode4", 2), 2);
  EXPECT_EQ(ini.ReadInteger("VESK", "Mode5", 2), 2) << "a long value is read whole, not cut to an integer";
}

TEST_F(Win32IniFile, MissingFileSectionOrKeyReadsDefault) {
  EXPECT_EQ(plat::TIniFile(File).ReadInteger("VESK", "Mode1", 2), 2);
  // Each part of the lookup has a near miss here: Mode1 exists only in another section, and VESK
  // has only another key. A 5 in the result would mean that one of the names was ignored.
  Write("[Other]\r\nMode1=5\r\n[VESK]\r\nMode2=5\r\n");
  EXPECT_EQ(plat::TIniFile(File).ReadInteger("VESK", "Mode1", 2), 2);
  EXPECT_EQ(plat::TIniFile(File).ReadInteger("None", "Mode2", 2), 2);
}

TEST_F(Win32IniFile, WriteIntoMissingDirectoryRaises) {
  // The profile API creates a missing file but not a missing directory, so this write has to fail.
  EXPECT_THROW(plat::TIniFile(Dir + "\\missing\\cnf.INI").WriteInteger("VESK", "Mode1", 1), EIniFileException);
}

} // namespace
