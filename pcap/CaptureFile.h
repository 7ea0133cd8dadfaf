// Writes the converted trace as a pcapng file: the trace's headers as the capture's comments, one
// interface (link type USER0, "vesk"), the packets in time order. The file is written beside its
// name and renamed into place when complete, so a failure leaves what was there before.
#pragma once

#include <string>

#include "pcap/TraceToPackets.h"

namespace pcap {

// False, with the reason in Error, when the file could not be written.
bool WriteCapture(const TraceToPackets& Packets, const std::string& Path, std::string& Error);

} // namespace pcap
