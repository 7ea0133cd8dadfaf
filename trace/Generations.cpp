/*
 * Reads trace text back, plain or gzip'd, and keeps a table of numbered files in step with what is
 * renamed and removed on disk. Scan builds the table; afterwards Move and Drop change an entry
 * only once its file operation has succeeded. A rotation needs MakeRoom before Rotated, which
 * overwrites the first entry. Compression takes its number from NextToCompress and is reported
 * back through Compressed or CompressFailed.
 */
#include "trace/Generations.h"

#include "platform/FileEntries.h"
#include "trace/TraceSettings.h"
#include "trace/TraceStream.h"

namespace trace {
namespace {

constexpr std::size_t kHeadBytes = 4096; // a header line is far shorter

} // namespace

// A gzip'd file cut short is read as far as it goes.
bool ReadTraceText(const std::string& Path, std::string& Text) {
  TraceStream in;
  std::string why;
  if (!in.Open(Path, why)) return false;
  Text.clear();
  std::string chunk(64 * 1024, '\0');
  for (;;) {
    const long n = in.Read(chunk.data(), chunk.size());
    if (n == 0) return true;
    if (n < 0) return in.CutShort();
    Text.append(chunk, 0, static_cast<std::size_t>(n));
  }
}

// No more of the file read than its first line needs, up to kHeadBytes of its text.
std::string FirstLine(const std::string& Path) {
  TraceStream in;
  std::string why;
  if (!in.Open(Path, why)) return {};
  std::string text;
  char chunk[kHeadBytes];
  std::size_t end = std::string::npos;
  while (end == std::string::npos && text.size() < kHeadBytes) {
    const long n = in.Read(chunk, kHeadBytes - text.size());
    if (n == 0 || (n < 0 && in.CutShort())) break;
    if (n < 0) return {};
    const std::size_t from = text.size();
    text.append(chunk, static_cast<std::size_t>(n));
    end = text.find('\n', from);
  }
  // A first line without its line end within kHeadBytes counts as none, so a header half written
  // is not taken for a whole one.
  if (end == std::string::npos) return {};
  // For "ab\r\n" end is 3 and the text is cut to 2 characters.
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
    // With Count 3, generations 4 and 5 are removed and the scan stops at the first number past 3
    // that has neither file. Gaps up to Count do not stop it; they get empty entries.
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
  // With both there, the compressed file is preferred, as the plain one is only a leftover.
  return k.Gz ? Name(N, true) : k.Plain ? Name(N, false) : std::string();
}

bool Generations::Drop(uint32_t N, std::string& Why) {
  if (N < 1 || N > Files.size()) return true;
  Kept& k = Files[N - 1];
  if (k.Plain && !plat::RemoveFile(Name(N, false), Why)) return false;
  // Noted at once, so that the entry is still right if removing the compressed file fails.
  k.Plain = false;
  if (k.Gz && !plat::RemoveFile(Name(N, true), Why)) return false;
  k = Kept{};
  if (Compressing == N) Compressing = 0;
  while (!Files.empty() && !Files.back().Any()) Files.pop_back();
  return true;
}

bool Generations::Move(uint32_t N, std::string& Why) {
  // Resized before the references below are taken, since growing the vector may move its entries.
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

// Works from the gap downwards, so no rename lands on a kept generation. With Count 3 and all
// three there, the steps are: drop 3, move 2 to 3, move 1 to 2; then gap is 1 and there is nothing
// left to do.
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

// A plain file of 1,000,000 bytes counts as 2,001,064. One with its compressed file still beside
// it adds that file's size too.
uint64_t Generations::Need() const {
  uint64_t bytes = 0;
  for (const Kept& k : Files) {
    if (k.Gz) bytes += k.GzBytes;
    if (k.Plain) bytes += NeedOfPlain(k.PlainBytes);
  }
  return bytes;
}

// Each successful drop shortens the table, so the loop ends. A file that cannot be removed stops
// it with the bound still passed.
void Generations::Trim(uint64_t Bound, uint64_t Reserve) {
  std::string why;
  while (!Files.empty() && Need() + Reserve > Bound)
    if (!Drop(static_cast<uint32_t>(Files.size()), why)) return;
}

uint32_t Generations::NextToCompress() const {
  // A plain file beside its compressed one is passed over, as its compression is already done.
  for (uint32_t n = 1; n <= Files.size(); ++n)
    if (Files[n - 1].Plain && !Files[n - 1].Gz && !Files[n - 1].Failed) return n;
  return 0;
}

// A generation dropped meanwhile has number 0 and is ignored. A plain file that could not be
// removed stays in the table and keeps counting in Need; the next Scan tries to remove it again.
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
