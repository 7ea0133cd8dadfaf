/*
 * Encodes and writes the capture one packet at a time: At rebuilds a packet, EnhancedPacket turns
 * it into a block and the stream takes it, so the whole encoded file is never held in memory.
 * Write errors gather in the stream's state, which is tested after the flush and before the
 * rename.
 */
#include "pcap/CaptureFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "pcap/Pcapng.h"
#include "vesk/Version.h"

namespace pcap {

bool WriteCapture(const TraceToPackets& Packets, const std::string& Path, std::string& Error) {
  const std::string part = Path + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) {
      Error = "cannot write " + part + ": " + std::strerror(errno);
      return false;
    }
    out << SectionHeader(Packets.CaptureComments(), "vesk-pcap " VESK_VERSION_STRING)
        << InterfaceDescription(kLinkTypeUser0, "vesk");
    for (std::size_t i = 0; i < Packets.Count() && out; ++i) out << EnhancedPacket(Packets.At(i));
    out.flush();
    if (!out) {
      Error = "cannot write " + part + ": " + std::strerror(errno);
      // Closed first, as Windows does not remove a file the stream still holds open.
      out.close();
      std::error_code ignored;
      std::filesystem::remove(part, ignored);
      return false;
    }
  }
  std::error_code e;
  std::filesystem::rename(part, Path, e);
  if (e) {
    Error = "cannot put " + part + " in place of " + Path + ": " + e.message();
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    return false;
  }
  return true;
}

} // namespace pcap
