/*
 * Hands out a trace file's text piece by piece, inflating it on the way when the file is gzip'd.
 * Open decides that once; Read then goes either straight to the file or through Inflate, which
 * calls Fetch when its compressed bytes run out. The two share next_in and avail_in, which mark
 * the compressed bytes not yet used and carry over from one Read to the next. Once Failure is set,
 * Read returns -1 until Open starts afresh.
 */
#include "trace/TraceStream.h"

#include <zlib.h>

#include <climits>
#include <cstring>
#include <vector>

namespace trace {
namespace {

constexpr std::size_t kInChunk = 64 * 1024; // compressed bytes read at a time
// Keeps a count within a 32-bit long, the type Read returns, and within zlib's uInt; a larger
// request just gets a shorter read.
constexpr std::size_t kMostAtOnce = 1u << 30;

bool IsGzipMagic(const unsigned char* Bytes) { return Bytes[0] == 0x1F && Bytes[1] == 0x8B; }

} // namespace

// zlib's own state points back at Z, so an Inflater must stay where it was built; hence no copies.
struct TraceStream::Inflater {
  z_stream Z{};
  bool Ready = false;
  std::vector<unsigned char> In = std::vector<unsigned char>(kInChunk);
  bool Between = false;  // a member ended: the next one's magic bytes, or the end
  bool Trailing = false; // bytes that begin no member follow the last one: the text ends there

  Inflater() {
    Z.next_in = In.data();
    // Adding 16 to the window bits makes zlib expect a gzip header and check the gzip trailer.
    Ready = inflateInit2(&Z, 16 + MAX_WBITS) == Z_OK;
  }
  ~Inflater() {
    if (Ready) inflateEnd(&Z);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
};

TraceStream::TraceStream() = default;
TraceStream::~TraceStream() = default;

bool TraceStream::Open(const std::string& Path, std::string& Error) {
  Z.reset();
  Failure.clear();
  Short = false;
  if (!File.Open(Path, Error)) return false;
  unsigned char magic[2] = {};
  const int64_t n = File.ReadAt(0, reinterpret_cast<char*>(magic), sizeof magic);
  if (n < 0) {
    Error = "cannot be read";
    File.Close();
    return false;
  }
  // A file of fewer than two bytes cannot show the magic and is read as plain text.
  if (n == 2 && IsGzipMagic(magic)) {
    Z = std::make_unique<Inflater>();
    if (!Z->Ready) {
      Error = "out of memory";
      Z.reset();
      File.Close();
      return false;
    }
  }
  return true;
}

long TraceStream::Read(char* Buffer, std::size_t Count) {
  if (!Failure.empty() || !File.IsOpen()) {
    if (Failure.empty()) Failure = "not open";
    return -1;
  }
  if (Count > kMostAtOnce) Count = kMostAtOnce;
  if (Z) return Inflate(Buffer, Count);
  return File.Read(Buffer, Count, Failure);
}

// Called with at most one unused byte left, so there is always room to read into. That byte may be
// the first half of the next member's magic and must not be lost.
bool TraceStream::Fetch() {
  z_stream& z = Z->Z;
  // What inflate has not taken yet stays, at the start.
  if (z.avail_in > 0 && z.next_in != Z->In.data()) std::memmove(Z->In.data(), z.next_in, z.avail_in);
  z.next_in = Z->In.data();
  const long n = File.Read(reinterpret_cast<char*>(Z->In.data()) + z.avail_in, Z->In.size() - z.avail_in, Failure);
  if (n <= 0) return false;
  z.avail_in += static_cast<uInt>(n);
  return true;
}

long TraceStream::Inflate(char* Buffer, std::size_t Count) {
  z_stream& z = Z->Z;
  const uInt want = Count > UINT_MAX ? UINT_MAX : static_cast<uInt>(Count);
  z.next_out = reinterpret_cast<Bytef*>(Buffer);
  z.avail_out = want;
  // Goes round until at least one byte of text is out, since 0 would tell the caller that the end
  // was reached. As it stops at the first output, an error return never discards text already
  // inflated.
  while (z.avail_out == want && want != 0 && !Z->Trailing) {
    if (Z->Between) {
      if (z.avail_in < 2 && Fetch()) continue;
      if (!Failure.empty()) return -1;
      // A single leftover byte stays in the buffer, and a later Read joins it to what the file has
      // gained.
      if (z.avail_in < 2) return 0; // the end of what the file holds now
      if (!IsGzipMagic(z.next_in)) {
        Z->Trailing = true;
        break;
      }
      // Readies zlib for the next member while leaving next_in and avail_in alone, so bytes
      // already fetched are used.
      inflateReset(&z);
      Z->Between = false;
    }
    // Running dry here is inside a member, so unlike the end between members it is a lasting
    // failure.
    if (z.avail_in == 0 && !Fetch()) {
      if (!Failure.empty()) return -1;
      Short = true;
      Failure = "cut short before the end of its compressed data";
      return -1;
    }
    const int rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      Z->Between = true;
    } else if (rc == Z_MEM_ERROR) {
      Failure = "out of memory";
      // Z_BUF_ERROR only means that no progress was possible this time, so the loop goes on and
      // fetches more.
      return -1;
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      Failure = z.msg != nullptr && rc == Z_DATA_ERROR ? z.msg : "compressed data error";
      return -1;
    }
  }
  return static_cast<long>(want - z.avail_out);
}

} // namespace trace
