// The demo's records and limits: the trace and the hex dump refuse one file named for both
// (whatever the spelling) and change nothing then, and a filling's deadline stays within what
// the clock can carry for any speed.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "demo/Attendant.h"
#include "demo/WireTrace.h"

namespace demo {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own, in the system's temporary folder.
class Folder {
public:
  Folder() {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    Path = fs::temp_directory_path() / ("vesk-demo-records-" + std::to_string(stamp));
    fs::create_directories(Path);
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(Path, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  std::string operator/(const std::string& Name) const { return (Path / Name).string(); }
  fs::path Path;
};

std::string Content(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DemoRecords, OneFileForTheTraceAndTheHexDumpIsRefused) {
  Folder dir;
  fs::create_directory(dir.Path / "sub");
  std::ofstream(dir / "kept.log", std::ios::binary) << "an earlier trace\n";
  struct Case {
    const char* Name;
    std::string Text, Hex;
  };
  const Case cases[] = {
      {"a new file, twice", dir / "new.log", dir / "new.log"},
      {"a new file, spelled two ways", dir / "new.log", (dir.Path / "sub" / ".." / "new.log").string()},
      {"a file there already, spelled two ways", dir / "kept.log", (dir.Path / "." / "kept.log").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WireTrace trace(std::chrono::system_clock::now());
    std::string error;
    EXPECT_FALSE(trace.Open(c.Text, c.Hex, false, error));
    EXPECT_EQ(error, "--trace " + c.Text + " and --pcap-hex " + c.Hex + " name one file: give each a file of its own");
    EXPECT_FALSE(trace.Active());
  }
  EXPECT_FALSE(fs::exists(dir.Path / "new.log")) << "nothing made";
  EXPECT_EQ(Content(dir / "kept.log"), "an earlier trace\n") << "nothing emptied";

  WireTrace trace(std::chrono::system_clock::now());
  std::string error;
  ASSERT_TRUE(trace.Open(dir / "kept.log", dir / "new.hex", false, error)) << error;
  trace.Head("# head");
  EXPECT_TRUE(trace.Close().empty());
  EXPECT_TRUE(trace.TextWritten());
  EXPECT_TRUE(trace.HexWritten());
  const std::string kept = Content(dir / "kept.log");
  EXPECT_EQ(kept.substr(0, 6), "# head");
  EXPECT_EQ(kept.find("earlier"), std::string::npos) << "emptied once taken";
}

TEST(DemoRecords, AFillingsDeadlineNeverOverflows) {
  struct Case {
    const char* Name;
    double Litres, Speed;
    int64_t Deadline;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // 20 l at 40 l/min after 1.5 s: 31.5 s simulated; 130 polls 25 ms apart.
  const Case cases[] = {
      {"at ten times real time", 20, 10, 3 * (3150 + 3250) + 10000},
      {"at real time", 20, 1, 3 * (31500 + 3250) + 10000},
      {"at next to no speed", 20, 1e-300, kLongestDeadlineMs},
      {"at no speed", 20, 0, kLongestDeadlineMs},
      {"at a speed that is no number", 20, nan, kLongestDeadlineMs},
      {"of endless litres", inf, 10, kLongestDeadlineMs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(FillingDeadlineMs(c.Litres, 40, 1500, c.Speed, 130, 25), c.Deadline);
  }
  // The longest still compares with the clock's elapsed time without overflowing.
  static_assert(
      kLongestDeadlineMs <
      std::chrono::steady_clock::duration::max().count() /
          std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::milliseconds(1)).count());
}

} // namespace
} // namespace demo
