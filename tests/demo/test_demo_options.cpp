// The demo's command line: both spellings of a value, every refusal in one line that names its
// option, and the text that repeats a run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demo/DemoOptions.h"
#include "demo/Wording.h"

namespace demo {
namespace {

using Args = std::vector<std::string>;

// ParseOptions takes the words of a command line, fills an Options and answers with a Parsed that
// says whether to run, show help or report a bad value, with the text to print.
// Options::CommandLine goes the other way, and the last test closes the circle by parsing its
// output again. Prices and presets are held in hundredths, so the default first price of 4560 is
// 45.60. Each parse starts from an Options of its own, because fields that no option names keep
// the values they had.
TEST(DemoOptions, ValuesInEitherSpelling) {
  struct Case {
    Args Given;
    int Channels;
    int64_t FirstPrice;
    double NoReply; // probability of the first fault kind
    // 1 after --live, 0 after --plain, and -1 when neither was given.
    int Live;
  };
  // A fault probability may be a fraction or a percentage, so 0.02 and 2% are the same. A later
  // option replaces an earlier one of its name: "off" takes back what "all:0.1" had set. Giving
  // two prices leaves the number of channels at 4.
  const Case cases[] = {
      {{"--channels=8"}, 8, 4560, 0, -1},
      {{"--channels", "8"}, 8, 4560, 0, -1},
      {{"--channels", "3", "--channels=5"}, 5, 4560, 0, -1}, // the last one counts
      {{"--price=1,2.5"}, 4, 100, 0, -1},
      {{"--faults", "0.02"}, 4, 4560, 0.02, -1},
      {{"--faults=2%"}, 4, 4560, 0.02, -1},
      {{"--faults", "noreply:5%,link:1"}, 4, 4560, 0.05, -1},
      {{"--faults", "all:0.1", "--faults", "off"}, 4, 4560, 0, -1},
      {{"--live"}, 4, 4560, 0, 1},
      {{"--plain", "--channels", "32"}, 32, 4560, 0, 0},
  };
  for (const Case& c : cases) {
    Options o;
    const Parsed p = ParseOptions(c.Given, o);
    // After a refusal the fields would still hold their defaults and the checks below would
    // mislead, so the test stops here and shows the message.
    ASSERT_EQ(p.What, Parsed::Run) << c.Given[0] << ": " << p.Text;
    EXPECT_EQ(o.Channels, c.Channels) << c.Given[0];
    EXPECT_EQ(o.Prices[0], c.FirstPrice) << c.Given[0];
    EXPECT_DOUBLE_EQ(o.Faults[sim::Fault::NoReply], c.NoReply) << c.Given[0];
    EXPECT_EQ(o.Live, c.Live) << c.Given[0];
  }
}

TEST(DemoOptions, PresetsAndFilesAsGiven) {
  Options o;
  ASSERT_EQ(ParseOptions({"--preset", "20l,500m,3", "--pcap-hex=w.hex", "--trace", "-", "--seed", "7"}, o).What,
            Parsed::Run);
  ASSERT_EQ(o.Presets.size(), 3u);
  // The suffix picks the kind and a bare number means litres: 20l is 2000, 500m is 50000 and 3 is
  // 300, all in hundredths.
  EXPECT_EQ(o.Presets[0], std::make_pair(sim::PresetKind::Volume, int64_t{2000}));
  EXPECT_EQ(o.Presets[1], std::make_pair(sim::PresetKind::Money, int64_t{50000}));
  EXPECT_EQ(o.Presets[2], std::make_pair(sim::PresetKind::Volume, int64_t{300}));
  EXPECT_EQ(o.PcapHex, "w.hex");
  // A dash is taken as a value for --trace, while --pcap-hex refuses it in the test below.
  EXPECT_EQ(o.Trace, "-");
  EXPECT_EQ(o.Faults.Seed, 7u);
}

TEST(DemoOptions, ABadValueIsOneLineNamingItsOption) {
  struct Case {
    Args Given;
    const char* Names; // what the message must contain
  };
  // The values fail in different ways: out of range, not a number, missing, an empty item in a
  // list as in "1,,2", or more than two decimals as in 1.234. A bare 2 for --faults is a
  // probability above 1, although 2% is accepted.
  const Case cases[] = {
      {{"--channels", "40"}, "--channels"},
      {{"--channels=0"}, "--channels"},
      {{"--channels=abc"}, "--channels"},
      {{"--channels"}, "--channels"},
      {{"--price", "100"}, "--price"},
      {{"--price", "1,,2"}, "--price"},
      {{"--price", ""}, "--price"},
      {{"--preset", ""}, "--preset"},
      {{"--price", "1.234"}, "--price"},
      {{"--preset", "1000l"}, "--preset"},
      {{"--preset", "10000m"}, "--preset"},
      {{"--speed", "0"}, "--speed"},
      {{"--speed", "fast"}, "--speed"},
      {{"--speed", "1e-300"}, "--speed"},
      {{"--speed", "0.001"}, "--speed"},
      {{"--seed", "-1"}, "--seed"},
      {{"--poll-ms", "10001"}, "--poll-ms"},
      {{"--faults", "2"}, "outside 0..1"}, // a bare number is a probability for every kind
      {{"--faults", "150%"}, "outside 0..1"},
      {{"--faults", "noreply"}, "kind:probability"},
      {{"--faults", "link:2"}, "link"},
      {{"--faults", "bogus:0.1"}, "bogus"},
      {{"--faults", ""}, "--faults"},
      {{"--pcap-hex", "-"}, "--pcap-hex"},
      {{"--live", "--plain"}, "--plain"},
      {{"--frobnicate"}, "--frobnicate"},
      {{"8"}, "8"},
  };
  for (const Case& c : cases) {
    Options o;
    // Differs from the default of 4, so both a partly applied command line and a reset to the
    // defaults would show.
    o.Channels = 9;
    const Parsed p = ParseOptions(c.Given, o);
    const std::string given = c.Given[0] + (c.Given.size() > 1 ? " " + c.Given[1] : "");
    EXPECT_EQ(p.What, Parsed::Bad) << given;
    EXPECT_NE(p.Text.find(c.Names), std::string::npos) << given << ": " << p.Text;
    EXPECT_EQ(p.Text.find('\n'), std::string::npos) << given << ": " << p.Text;
    EXPECT_EQ(o.Channels, 9) << given << ": a refused command line changes nothing";
  }
  Options o;
  // The table looks for other words in the --faults refusals of a range or a kind, so the option's
  // own name is checked here.
  EXPECT_NE(ParseOptions({"--faults", "2"}, o).Text.find("--faults"), std::string::npos);
}

TEST(DemoOptions, HelpFitsEightyColumnsAndExplainsTheTrace) {
  Options o;
  const Parsed p = ParseOptions({"--help"}, o);
  ASSERT_EQ(p.What, Parsed::Help);
  for (const char* part : {"--channels N", "--pcap-hex FILE", "wait=50 max=255", "-- rc=2", "rc=N", "raised:", "#",
                           "text2pcap -D -t ISO -l 147"})
    EXPECT_NE(p.Text.find(part), std::string::npos) << part;
  std::size_t from = 0;
  while (from < p.Text.size()) {
    const std::size_t end = p.Text.find('\n', from);
    const std::string line = p.Text.substr(from, end == std::string::npos ? std::string::npos : end - from);
    EXPECT_LE(Width(line), 80u) << line;
    // The last line may lack a newline and is measured before the loop ends. Without this break,
    // npos + 1 would wrap to 0 and the walk would start over for ever.
    if (end == std::string::npos) break;
    from = end + 1;
  }
}

TEST(DemoOptions, TheCommandLineRepeatsTheRun) {
  Options o;
  ASSERT_EQ(ParseOptions({"--channels", "6", "--price", "45.6,0.01", "--preset", "2l,30m", "--speed", "12.5",
                          "--poll-ms", "7", "--seed", "42", "--faults", "noreply:0.03,stuck:0.5"},
                         o)
                .What,
            Parsed::Run);
  // The text is in a fixed form, not as typed: amounts get two decimals, 45.6 becoming 45.60 and
  // 2l becoming 2.00l, and the faults come before the seed whatever the order given. Only the
  // fault kinds that were set are listed.
  EXPECT_EQ(o.CommandLine(), "--channels 6 --price 45.60,0.01 --preset 2.00l,30.00m --speed 12.5 --poll-ms 7 "
                             "--faults noreply:0.03,stuck:0.5 --seed 42");
  std::vector<std::string> words;
  const std::string line = o.CommandLine();
  // Splitting at single spaces is enough because no value printed here contains one. At the last
  // word find gives npos; substr then stops at the end of the text, and from is set to the size to
  // end the loop.
  for (std::size_t from = 0; from < line.size();) {
    const std::size_t space = line.find(' ', from);
    words.push_back(line.substr(from, space - from));
    from = space == std::string::npos ? line.size() : space + 1;
  }
  Options again;
  ASSERT_EQ(ParseOptions(words, again).What, Parsed::Run);
  EXPECT_EQ(again.CommandLine(), o.CommandLine());
  // Compares the numbers themselves, since two different probabilities could be printed alike.
  EXPECT_EQ(again.Faults.Probability, o.Faults.Probability);
  // The defaults are written out too, so a run started without options can also be repeated from
  // its text.
  EXPECT_NE(Options{}.CommandLine().find("--faults off --seed 1"), std::string::npos);
}

} // namespace
} // namespace demo
