// A trace's files read into the conversion, as trace/TraceInput.h reads them (plain or gzip'd, in
// the order of their serials): each line with its file, number and wall clock. Files missing
// between those given, a file that cannot be read to its end and a line too long to be one are
// the conversion's problems; what could be read is converted all the same.
#pragma once

#include <string>
#include <vector>

#include "pcap/TraceToPackets.h"

namespace pcap {

// False, with Error naming the file and why, when a file cannot be opened (nothing is read then).
bool ReadTrace(const std::vector<std::string>& Paths, TraceToPackets& Into, std::string& Error);

} // namespace pcap
