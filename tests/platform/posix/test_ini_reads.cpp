// Reading an INI file keeps the file's values, never its text, so a huge file of blank lines
// costs neither time nor memory. (That a driver opens the mode file once is in
// driver/posix/test_mode_file_io.cpp.)
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/posix/TestFiles.h"
#include "platform/IniFile.h"

namespace {

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// 2 MB of blank lines before the section: one read grows the process by less than the file's
// size. Measured in a child process, whose peak starts afresh, after a read of a small file that
// has grown the allocator and the stack as far as any read does.
TEST(IniReads, AReadKeepsLessThanTheFileInMemory) {
  platform_test::TempDir dir;
  const std::string small = dir / "small.ini";
  platform_test::WriteFile(small, "[VESK]\r\nMode1=3\r\n");
  const std::string path = dir / "cnf.INI";
  std::string blank;
  for (int i = 0; i < 512; ++i) blank += "\r\n";
  std::string content;
  for (int i = 0; i < 2 * 1024; ++i) content += blank;
  content += "[VESK]\r\nMode1=4\r\n";
  platform_test::WriteFile(path, content);
  const long fileKiB = static_cast<long>(content.size() / 1024);
  content = std::string();

  int result[2];
  ASSERT_EQ(pipe(result), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    const int32_t warm = plat::TIniFile(small).ReadInteger("VESK", "Mode1", 2);
    const long before = PeakKiB();
    const int32_t mode = plat::TIniFile(path).ReadInteger("VESK", "Mode1", 2);
    const long figures[3] = {warm, mode, PeakKiB() - before};
    _exit(write(result[1], figures, sizeof figures) == sizeof figures ? 0 : 1);
  }
  close(result[1]);
  long figures[3] = {-1, -1, -1};
  EXPECT_EQ(read(result[0], figures, sizeof figures), static_cast<ssize_t>(sizeof figures));
  close(result[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(figures[0], 3);
  EXPECT_EQ(figures[1], 4) << "the key after the blank lines";
  EXPECT_LT(figures[2], fileKiB) << "KiB that the read of a " << fileKiB << " KiB file added to the peak";
}

} // namespace
