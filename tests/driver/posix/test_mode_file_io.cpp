// The mode file as a driver uses it on POSIX: a driver's creation opens it once for all channels,
// and a SetSetting whose file cannot be written still sends the mode, tells the host nothing and
// keeps the mode it sent, which the next RestoreMode sends again.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/DriverTest.h"
#include "tests/support/posix/TestFiles.h"
#include "tests/support/posix/UnwritablePlaces.h"

namespace {

namespace fs = std::filesystem;
using platform_test::InChild;
using platform_test::kOld;
using platform_test::kPlaces;
using platform_test::ReadFile;
using platform_test::Unwritable;

TEST(ModeFileReads, ADriverOpensTheModeFileOnceForAllChannels) {
  drvtest::Stage stage;
  drvtest::ModeFileSandbox& box = stage.Box;
  std::string content = "[VESK]\r\n";
  for (int ch = 1; ch <= 32; ++ch) content += "Mode" + std::to_string(ch) + "=" + std::to_string(ch % 3) + "\r\n";
  box.Write(content);

  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  const std::string dir = box.Path().substr(0, box.Path().rfind('/'));
  // Closes are watched too: inotify merges an event into an identical one still queued.
  ASSERT_GE(inotify_add_watch(watch, dir.c_str(), IN_OPEN | IN_CLOSE), 0);
  TestDriver d(nullptr, &stage.Port);
  for (int ch = 1; ch <= 32; ++ch) EXPECT_EQ(d.Mode[ch].Get(), ch % 3) << "channel " << ch;

  int opens = 0;
  alignas(inotify_event) char buffer[64 * 1024];
  for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;)
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if ((event->mask & IN_OPEN) != 0 && event->len > 0 && std::string(event->name) == "cnf.INI") ++opens;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  close(watch);
  EXPECT_EQ(opens, 1);
}

// The driver sends the mode, tells the host nothing, and keeps the mode it sent.
TEST(ModeFileWrites, SetSettingOnAnUnwritableFileSendsTheModeAndStoresIt) {
  std::string skipped;
  for (const Unwritable& place : kPlaces) {
    SCOPED_TRACE(place.Name);
    platform_test::TempDir dir;
    chmod(dir.Path.c_str(), 0755);
    const std::string path = place.Make(dir.Path);
    if (fs::is_directory(path)) continue; // a folder where the file should be: the mode tests cover it
    platform_test::ScopedWindir windir(fs::path(path).parent_path().string());

    const int failed = InChild([&] {
      fake::Dispatcher port;
      drvtest::RecordedPauses pauses(port);
      TestDriver d(nullptr, &port);
      if (d.Mode[7].Get() != (place.ReadsOld ? 1 : 2)) return 1; // the old file was read, or the defaults
      try {
        d.SetSetting(7, 0, 111, 0);
      } catch (...) {
        return 2;
      }
      const auto sent = port.Sent();
      if (sent.size() != 2 || sent[1] != std::vector<uint8_t>{0x70}) return 3;
      if (d.Mode[7].Get() != 0) return 4;
      port.ClearTrace();
      d.RestoreMode(7, 0);
      if (port.Sent() != std::vector<std::vector<uint8_t>>{{0x30}, {0x70}}) return 5;
      return 0;
    });
    if (failed == -1) {
      skipped += std::string(" ") + place.Name + ";";
      continue;
    }
    EXPECT_EQ(failed, 0)
        << "check " << failed
        << ": 1 old mode not read, 2 raised, 3 mode not sent, 4 mode sent not stored, 5 RestoreMode sent another, "
           "101 hung";
    if (place.HasOldFile) {
      EXPECT_EQ(ReadFile(path), kOld);
    }
    EXPECT_EQ(fs::status(path).type(), place.Kind) << "replaced";
  }
  if (!skipped.empty()) GTEST_SKIP() << "no unprivileged user to try these as:" << skipped;
}

} // namespace
