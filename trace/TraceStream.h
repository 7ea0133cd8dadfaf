// A trace file's text read from its start, a chunk at a time, for the driver (a file's first
// line, inside the host's process: no more of the file read than that needs) and for the tools
// (TraceInput). Plain or gzip'd, told by the file's first bytes (1F 8B), not by its name; a gzip'd
// file is inflated as it is read, its members one after another read as one text, as gzip reads
// them. The file is opened sharing everything (platform/InputFile.h): the host that writes it can
// still rename it (its rotation) and remove it meanwhile, and the text read on is the file's
// that was opened, wherever its name has gone.
//
//   trace::TraceStream in;
//   std::string why;
//   if (!in.Open(path, why)) { /* why */ }
//   char buf[65536];
//   long n;
//   while ((n = in.Read(buf, sizeof buf)) > 0) { /* buf[0..n) */ }
//   if (n < 0) { /* in.Why(); in.CutShort(): a gzip'd file that ends inside its data */ }
//
// The end of what the file holds is not for good: Read returns 0 there and may be called again
// once the file has grown (a plain file read on from where it was, a gzip'd one at the next
// member). Bytes after a gzip'd file's last member that begin no member are no part of its text.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/InputFile.h"

namespace trace {

class TraceStream {
public:
  TraceStream();
  ~TraceStream();
  TraceStream(const TraceStream&) = delete;
  TraceStream& operator=(const TraceStream&) = delete;

  // False, with Error saying why, for a path with no regular file to be read.
  bool Open(const std::string& Path, std::string& Error);
  bool Compressed() const { return Z != nullptr; }

  // Up to Count bytes of the text after those read: how many; 0 at the end of what the file
  // holds now; -1 when it cannot be read on (Why(), and for good).
  long Read(char* Buffer, std::size_t Count);
  const std::string& Why() const { return Failure; }
  // The failure is a gzip'd file cut short: all of its text up to there was read.
  bool CutShort() const { return Short; }

private:
  struct Inflater;
  long Inflate(char* Buffer, std::size_t Count);
  bool Fetch(); // more of the compressed bytes; false when there are none now, or they cannot be read

  plat::InputFile File;
  std::unique_ptr<Inflater> Z; // a gzip'd file's
  std::string Failure;
  bool Short = false;
};

} // namespace trace
