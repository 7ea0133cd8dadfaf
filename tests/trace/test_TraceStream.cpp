// A trace file's text read a chunk at a time: plain or gzip'd by its first bytes, several gzip
// members read as one text, a gzip'd file cut short or broken told apart, a plain file read on
// once it has grown; the whole text and the first line read through it.
#include <gtest/gtest.h>

#include <zlib.h>

#include <fstream>
#include <string>

#include "tests/support/ScratchDir.h"
#include "trace/Generations.h"
#include "trace/TraceStream.h"

namespace {

// Text as one gzip member.
std::string Member(const std::string& Text) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, static_cast<uLong>(Text.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Text.data()));
  z.avail_in = static_cast<uInt>(Text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void Put(const std::string& Path, const std::string& Bytes) { std::ofstream(Path, std::ios::binary) << Bytes; }

struct Read {
  std::string Text;
  long Last = 0; // what the last Read returned: 0 the end, -1 a failure
};
Read All(trace::TraceStream& In, std::size_t Chunk) {
  Read r;
  std::string buf(Chunk, '\0');
  while ((r.Last = In.Read(buf.data(), buf.size())) > 0) r.Text.append(buf, 0, static_cast<std::size_t>(r.Last));
  return r;
}

std::string Lines(int Count) {
  std::string text = "# vesk trace file 3; the header\r\n";
  for (int i = 0; i < Count; ++i) text += "line " + std::to_string(i * 7919) + "\n";
  return text;
}

TEST(TraceStream, PlainOrGzippedWholeCutShortOrBroken) {
  const std::string text = Lines(30000), more = "more\n";
  const std::string gz = Member(text);
  std::string broken = gz;
  broken[gz.size() / 2] ^= 0x55;
  broken[gz.size() / 2 + 1] ^= 0x55;
  struct Case {
    const char* Name;
    std::string Bytes;
    bool Compressed;
    std::string Text; // all of it read (for one cut short or broken: its start)
    long Last;        // 0: read to its end; -1: it stops
    bool CutShort;
  } const cases[] = {
      {"plain", text, false, text, 0, false},
      {"an empty file", "", false, "", 0, false},
      {"one byte of gzip's magic", "\x1F", false, "\x1F", 0, false},
      {"gzip'd", gz, true, text, 0, false},
      {"gzip members in a row", gz + Member(more) + Member(""), true, text + more, 0, false},
      {"bytes of no member after the last one", gz + "not gzip", true, text, 0, false},
      {"gzip'd and cut short", gz.substr(0, gz.size() / 2), true, text.substr(0, 1000), -1, true},
      {"gzip'd and broken", broken, true, text.substr(0, 1000), -1, false},
      {"the magic alone", "\x1F\x8B", true, "", -1, true},
  };
  drvtest::ScratchDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.Path("t.log");
    Put(path, c.Bytes);
    for (const std::size_t chunk : {std::size_t{1000}, std::size_t{1} << 16}) {
      trace::TraceStream in;
      std::string error;
      ASSERT_TRUE(in.Open(path, error)) << c.Name << ": " << error;
      EXPECT_EQ(in.Compressed(), c.Compressed) << c.Name;
      const Read r = All(in, chunk);
      EXPECT_EQ(r.Last, c.Last) << c.Name;
      EXPECT_EQ(in.CutShort(), c.CutShort) << c.Name;
      if (c.Last == 0) {
        EXPECT_EQ(r.Text, c.Text) << c.Name;
        EXPECT_EQ(in.Why(), "") << c.Name;
      } else {
        EXPECT_EQ(r.Text.substr(0, c.Text.size()), c.Text) << c.Name;
        EXPECT_LT(r.Text.size(), text.size()) << c.Name;
        EXPECT_NE(in.Why(), "") << c.Name;
        char byte = 0;
        EXPECT_EQ(in.Read(&byte, 1), -1) << c.Name << ": a failure is for good";
      }
    }
    // The whole text: a file cut short read as far as it goes, a broken one not at all.
    std::string whole;
    EXPECT_EQ(trace::ReadTraceText(path, whole), c.Last == 0 || c.CutShort) << c.Name;
    if (c.Last == 0) {
      EXPECT_EQ(whole, c.Text) << c.Name;
    }
    EXPECT_EQ(trace::FirstLine(path), c.Text.empty() || c.Text == "\x1F" ? "" : "# vesk trace file 3; the header")
        << c.Name;
  }
  trace::TraceStream in;
  std::string error;
  EXPECT_FALSE(in.Open(dir.Path("none"), error));
  EXPECT_NE(error, "");
}

// A plain file is read on from where it was once it has grown, a gzip'd one at its next member.
TEST(TraceStream, ReadsOnOnceTheFileHasGrown) {
  drvtest::ScratchDir dir;
  for (const bool gzipped : {false, true}) {
    const std::string path = dir.Path(gzipped ? "t.gz" : "t");
    auto bytes = [&](const std::string& Text) { return gzipped ? Member(Text) : Text; };
    Put(path, bytes("one\ntw"));
    trace::TraceStream in;
    std::string error;
    ASSERT_TRUE(in.Open(path, error)) << error;
    EXPECT_EQ(All(in, 4).Text, "one\ntw");
    EXPECT_EQ(All(in, 4).Text, "");
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes("o\nthree\n");
    const Read r = All(in, 4);
    EXPECT_EQ(r.Text, "o\nthree\n") << gzipped;
    EXPECT_EQ(r.Last, 0) << gzipped;
  }
}

// The first line, without its line end; none in a text whose start has no line end.
TEST(TraceStream, FirstLineOfAFile) {
  drvtest::ScratchDir dir;
  const std::string path = dir.Path("t");
  Put(path, std::string(5000, 'x') + "\n");
  EXPECT_EQ(trace::FirstLine(path), "");
  Put(path, Member("head\r\n" + std::string(5000, 'x')));
  EXPECT_EQ(trace::FirstLine(path), "head");
  Put(path, "no line end");
  EXPECT_EQ(trace::FirstLine(path), "");
  EXPECT_EQ(trace::FirstLine(dir.Path("none")), "");
}

} // namespace
