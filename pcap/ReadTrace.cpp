/*
 * Opens the files in one step, reports the gaps between them, then hands the lines one by one to
 * the conversion, with path and line number as the place. EndOfFile runs between files, so no
 * call, time or repeat reaches over from one into the next.
 */
#include "pcap/ReadTrace.h"

#include "trace/TraceInput.h"

namespace pcap {

bool ReadTrace(const std::vector<std::string>& Paths, TraceToPackets& Into, std::string& Error) {
  trace::TraceInput in;
  if (!in.Open(Paths, Error)) return false;
  for (const trace::Gap& g : in.Gaps())
    Into.Problem(in.Files()[g.Before].Path,
                 g.First == g.Last ? "file " + std::to_string(g.First) + " of the trace, before it, is not given"
                                   : "files " + std::to_string(g.First) + " to " + std::to_string(g.Last) +
                                         " of the trace, before it, are not given",
                 "");
  std::size_t file = 0;
  for (trace::InputLine line; in.Next(line);) {
    if (line.File != file) {
      Into.EndOfFile();
      file = line.File;
    }
    const std::string where = in.Files()[line.File].Path + ":" + std::to_string(line.Number);
    if (line.TooLong) {
      Into.Problem(where, "a line too long to be a trace's", line.Text);
      continue;
    }
    Into.Line(line.Text, where, in.WallClockMs(0));
  }
  Into.EndOfFile();
  // A failure after the opening is a problem, not a false: what was read before it still becomes a
  // capture.
  if (!in.Error().empty()) Into.Problem(in.Error(), "the rest of the file could not be read", "");
  return true;
}

} // namespace pcap
