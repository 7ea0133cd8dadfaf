/*
 * Feeds a file through zlib's deflate in pieces that the caller sizes. Start opens both files and
 * the stream, each Slice makes one read and has Emit write what comes of it, and the read that
 * finds nothing more finishes the stream and closes the files. Last keeps the outcome, so later
 * slices repeat it until End or another Start.
 */
#include "trace/Compression.h"

#include <zlib.h>

#include <vector>

#include "platform/FileEntries.h"

namespace trace {

struct Compression::Zlib {
  z_stream Z{};
  std::vector<char> In;
  std::vector<char> Out = std::vector<char>(64 * 1024);
  // Z starts zeroed, so deflateEnd merely returns an error when deflateInit2 left no state.
  ~Zlib() { deflateEnd(&Z); }
};

Compression::Compression() = default;
Compression::~Compression() { End(); }

bool Compression::Start(const std::string& Source, const std::string& Target, std::string& Why) {
  End();
  Into = Target;
  if (!plat::RemoveFile(Target, Why) || !In.Open(Source, Why)) return false;
  if (!Out.Open(Target, Why) || Out.Kind() != plat::FileKind::Regular) {
    In.Close();
    Out.Close();
    if (Why.empty()) Why = "not a regular file";
    return false;
  }
  auto z = std::make_unique<Zlib>();
  // gzip's own format (the window's bits + 16), so gunzip, zcat and every reader take it.
  if (deflateInit2(&z->Z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    Why = "the compressor cannot start (no memory)";
    In.Close();
    Out.Close();
    return false;
  }
  // Set only once all has succeeded, so Active() stays false after a failed Start.
  Stream = std::move(z);
  Last = Step::More;
  return true;
}

bool Compression::Emit(bool Finish, std::string& Why) {
  z_stream& z = Stream->Z;
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(Stream->Out.data());
    z.avail_out = static_cast<uInt>(Stream->Out.size());
    const int rc = deflate(&z, Finish ? Z_FINISH : Z_NO_FLUSH);
    // Z_BUF_ERROR is let through: after a round that just filled the buffer there may be nothing
    // left to do.
    if (rc == Z_STREAM_ERROR) {
      Why = "the compressor failed";
      return false;
    }
    const std::size_t made = Stream->Out.size() - z.avail_out;
    if (made != 0 && !Out.Append(Stream->Out.data(), made, Why)) return false;
    // Room left in the buffer means that deflate has taken all its input, so the next slice may
    // resize In; a full buffer may hide more output.
    if (Finish ? rc == Z_STREAM_END : z.avail_out != 0) return true;
  }
}

Compression::Step Compression::Slice(std::size_t Bytes, std::string& Why) {
  if (!Stream || Last != Step::More) return Stream || Last == Step::Done ? Last : Step::Failed;
  Stream->In.resize(Bytes);
  const long n = In.Read(Stream->In.data(), Bytes, Why);
  if (n < 0) return Last = Step::Failed;
  Stream->Z.next_in = reinterpret_cast<Bytef*>(Stream->In.data());
  Stream->Z.avail_in = static_cast<uInt>(n);
  const bool atEnd = n == 0;
  if (!Emit(atEnd, Why)) return Last = Step::Failed;
  if (!atEnd) return Step::More;
  In.Close();
  Out.Close();
  return Last = Step::Done;
}

void Compression::End() {
  In.Close();
  Out.Close();
  Stream.reset();
  Last = Step::More;
}

} // namespace trace
