#include "trace/Generations.h"

#include <zlib.h>

#include "platform/InputFile.h"
#include "platform/FileEntries.h"
#include "trace/TraceSettings.h"

namespace trace {
namespace {

constexpr std::size_t kHeadBytes = 4096; // a header line is far shorter

bool IsGzip(const std::string& Start) {
  return Start.size() >= 2 && static_cast<unsigned char>(Start[0]) == 0x1F &&
         static_cast<unsigned char>(Start[1]) == 0x8B;
}

// The file's bytes as written, up to Max of them (0: all): false when it cannot be read whole
// that far (a gzip'd one cut short is read as far as it goes).
bool ReadText(const std::string& Path, std::size_t Max, std::string& Text) {
  plat::InputFile in;
  std::string why;
  if (!in.Open(Path, why)) return false;
  std::string raw;
  char buf[65536];
  for (;;) {
    const long n = in.Read(buf, sizeof buf, why);
    if (n < 0) return false;
    if (n == 0) break;
    raw.append(buf, static_cast<std::size_t>(n));
    if (Max != 0 && !IsGzip(raw) && raw.size() >= Max) break;
  }
  if (!IsGzip(raw)) {
    Text = Max != 0 && raw.size() > Max ? raw.substr(0, Max) : raw;
    return true;
  }
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(raw.data());
  z.avail_in = static_cast<uInt>(raw.size());
  Text.clear();
  int rc = Z_OK;
  while (rc == Z_OK && (Max == 0 || Text.size() < Max)) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    Text.append(buf, sizeof buf - z.avail_out);
    // Members one after another read as one file, as gzip reads them.
    if (rc == Z_STREAM_END && z.avail_in != 0 && inflateReset(&z) == Z_OK) rc = Z_OK;
  }
  inflateEnd(&z);
  if (Max != 0 && Text.size() > Max) Text.resize(Max);
  return rc == Z_STREAM_END || rc == Z_OK || rc == Z_BUF_ERROR;
}

} // namespace

bool ReadTraceText(const std::string& Path, std::string& Text) { return ReadText(Path, 0, Text); }

std::string FirstLine(const std::string& Path) {
  std::string text;
  if (!ReadText(Path, kHeadBytes, text)) return {};
  const std::size_t end = text.find('\n');
  if (end == std::string::npos) return {};
  text.resize(end != 0 && text[end - 1] == '\r' ? end - 1 : end);
  return text;
}

void Generations::Scan(const std::string& Base) {
  At = Base;
  Files.clear();
  Compressing = 0;
  std::string why;
  plat::RemoveFile(PartName(), why);
  for (uint32_t n = 1; n <= kMaxGenerations; ++n) {
    const plat::FileEntry plain = plat::KindAndSizeAt(Name(n, false));
    const plat::FileEntry gz = plat::KindAndSizeAt(Name(n, true));
    const bool hasPlain = plain.Kind == plat::FileKind::Regular;
    const bool hasGz = gz.Kind == plat::FileKind::Regular;
    if (n > Count) {
      if (!hasPlain && !hasGz) break;
      plat::RemoveFile(Name(n, false), why);
      plat::RemoveFile(Name(n, true), why);
      continue;
    }
    Kept k;
    k.Gz = hasGz;
    k.GzBytes = gz.Size;
    // Both: the compression ended and its file took the name, but the plain one was still there.
    k.Plain = hasPlain && !(hasGz && plat::RemoveFile(Name(n, false), why));
    k.PlainBytes = k.Plain ? plain.Size : 0;
    Files.push_back(k);
  }
  while (!Files.empty() && !Files.back().Any()) Files.pop_back();
}

std::string Generations::Name(uint32_t N, bool Gz) const { return At + "." + std::to_string(N) + (Gz ? ".gz" : ""); }

std::string Generations::Existing(uint32_t N) const {
  if (N < 1 || N > Files.size()) return {};
  const Kept& k = Files[N - 1];
  return k.Gz ? Name(N, true) : k.Plain ? Name(N, false) : std::string();
}

bool Generations::Drop(uint32_t N, std::string& Why) {
  if (N < 1 || N > Files.size()) return true;
  Kept& k = Files[N - 1];
  if (k.Plain && !plat::RemoveFile(Name(N, false), Why)) return false;
  k.Plain = false;
  if (k.Gz && !plat::RemoveFile(Name(N, true), Why)) return false;
  k = Kept{};
  if (Compressing == N) Compressing = 0;
  while (!Files.empty() && !Files.back().Any()) Files.pop_back();
  return true;
}

bool Generations::Move(uint32_t N, std::string& Why) {
  if (Files.size() < N + 1) Files.resize(N + 1);
  Kept& from = Files[N - 1];
  Kept& to = Files[N];
  if (from.Plain) {
    if (!plat::RenameFile(Name(N, false), Name(N + 1, false), Why)) return false;
    to.Plain = true;
    to.PlainBytes = from.PlainBytes;
    to.Failed = from.Failed;
    from.Plain = false;
  }
  if (from.Gz) {
    if (!plat::RenameFile(Name(N, true), Name(N + 1, true), Why)) return false;
    to.Gz = true;
    to.GzBytes = from.GzBytes;
  }
  from = Kept{};
  if (Compressing == N) Compressing = N + 1;
  return true;
}

bool Generations::MakeRoomStep(std::string& Why) {
  uint32_t gap = 1;
  while (gap <= Files.size() && Files[gap - 1].Any()) ++gap;
  if (gap == 1) return true;
  if (gap > Count) return Drop(Count, Why);
  return Move(gap - 1, Why);
}

bool Generations::MakeRoom(std::string& Why) {
  while (!NewestFree())
    if (!MakeRoomStep(Why)) return false;
  return true;
}

void Generations::Rotated(uint64_t Size) {
  if (Files.empty()) Files.resize(1);
  Files[0] = Kept{};
  Files[0].Plain = true;
  Files[0].PlainBytes = Size;
}

uint64_t Generations::Need() const {
  uint64_t bytes = 0;
  for (const Kept& k : Files) {
    if (k.Gz) bytes += k.GzBytes;
    if (k.Plain) bytes += NeedOfPlain(k.PlainBytes);
  }
  return bytes;
}

void Generations::Trim(uint64_t Bound, uint64_t Reserve) {
  std::string why;
  while (!Files.empty() && Need() + Reserve > Bound)
    if (!Drop(static_cast<uint32_t>(Files.size()), why)) return;
}

uint32_t Generations::NextToCompress() const {
  for (uint32_t n = 1; n <= Files.size(); ++n)
    if (Files[n - 1].Plain && !Files[n - 1].Gz && !Files[n - 1].Failed) return n;
  return 0;
}

void Generations::Compressed(uint32_t N, uint64_t Size, bool PlainRemoved) {
  if (N < 1 || N > Files.size()) return;
  Kept& k = Files[N - 1];
  if (PlainRemoved) {
    k.Plain = false;
    k.PlainBytes = 0;
  }
  k.Gz = true;
  k.GzBytes = Size;
}

void Generations::CompressFailed(uint32_t N) {
  if (N >= 1 && N <= Files.size()) Files[N - 1].Failed = true;
}

void Generations::Retry() {
  for (Kept& k : Files) k.Failed = false;
}

} // namespace trace
