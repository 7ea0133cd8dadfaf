// The earlier files kept beside a trace file: BASE.1 (the newest) to BASE.G, each as it was
// written or compressed with gzip (BASE.N.gz), and the one being compressed meanwhile
// (BASE.gz.part). BASE is the file that the trace's path leads to (a symbolic link followed),
// so the kept files lie beside it and the link stays. Only the trace's file (TraceFile) works on
// them, under its lock; nothing here raises.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trace {

// A trace's file whole, plain or gzip'd (told by its first bytes, 1F 8B): false when it cannot be read.
bool ReadTraceText(const std::string& Path, std::string& Text);
// A trace file's first line (without its line end), plain or gzip'd; empty when there is none.
std::string FirstLine(const std::string& Path);

class Generations {
public:
  explicit Generations(uint32_t Most) : Count(Most < 1 ? 1 : Most) {}

  const std::string& Base() const { return At; }
  // Takes stock of what lies beside Base: a compression left unfinished is removed (it starts
  // again), and so are the generations past the count (a count lowered since they were made).
  void Scan(const std::string& Base);

  std::string Name(uint32_t N, bool Gz) const;
  std::string PartName() const { return At + ".gz.part"; }
  // Generation N's file as it lies now (compressed or plain); empty when there is none.
  std::string Existing(uint32_t N) const;

  // Frees BASE.1 for the file being rotated: each generation moves one up as far as the first
  // gap, the oldest dropped when all are there. False, with Why, when one cannot be moved or
  // dropped; those moved stay so (with a gap where the one that could not move would go).
  bool MakeRoom(std::string& Why);
  // BASE.1 is now the rotated file, Size bytes, to be compressed.
  void Rotated(uint64_t Size);

  // The bytes the generations take once every plain one is compressed, a compression's output
  // counted as large as its input may make it (it may not shrink) beside that input.
  uint64_t Need() const;
  // What a plain file of Bytes takes until it is compressed: itself, and the compression's
  // output as large as gzip makes input that it cannot shrink.
  static uint64_t NeedOfPlain(uint64_t Bytes) { return 2 * Bytes + Bytes / 1000 + 64; }
  // Drops the oldest generations while Need() + Reserve passes Bound.
  void Trim(uint64_t Bound, uint64_t Reserve);

  // The newest plain generation that has not failed to compress; 0: none.
  uint32_t NextToCompress() const;
  // The generation being compressed: moved with it by MakeRoom, 0 when it was dropped.
  uint32_t Compressing = 0;
  // Generation N is now BASE.N.gz, Size bytes, and its plain file removed (or, held open
  // elsewhere, still there beside it).
  void Compressed(uint32_t N, uint64_t Size, bool PlainRemoved);
  // Generation N stays plain: it is not tried again before the next Scan or Retry.
  void CompressFailed(uint32_t N);
  void Retry();

private:
  struct Kept {
    bool Plain = false;
    bool Gz = false;
    bool Failed = false;
    uint64_t PlainBytes = 0;
    uint64_t GzBytes = 0;
    bool Any() const { return Plain || Gz; }
  };
  bool Drop(uint32_t N, std::string& Why);
  bool MakeRoomStep(std::string& Why); // one name moved or dropped towards a free BASE.1
  bool NewestFree() const { return Files.empty() || !Files.front().Any(); }
  bool Move(uint32_t N, std::string& Why); // N to N + 1

  const uint32_t Count;
  std::string At;
  std::vector<Kept> Files; // generation N at N - 1
};

} // namespace trace
