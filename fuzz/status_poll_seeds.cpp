// Writes the status poll fuzzer's seeds of well-formed replies, built from the reply layouts:
// one file per reply kind, each in the fuzzer's input format (the link state, the length handed
// to the reply handler, the reply bytes). The malformed seeds are committed as they are, in
// fuzz/corpus/status_poll.
//
//   fuzz_status_poll_seeds DIR
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/Replies.h"

namespace {

namespace wire = sim::wire;

constexpr uint8_t kAddress = 0x01;

struct Seed {
  const char* Name;
  uint8_t Link;
  wire::ReplyBytes Reply;
};

bool Write(const std::filesystem::path& Dir, const Seed& S) {
  std::vector<uint8_t> input = {S.Link, static_cast<uint8_t>(S.Reply.size())};
  input.insert(input.end(), S.Reply.begin(), S.Reply.end());
  const std::string path = (Dir / S.Name).string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(input.data(), 1, input.size(), f) == input.size();
  return std::fclose(f) == 0 && written;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_status_poll_seeds DIR\n");
    return 2;
  }
  const std::vector<Seed> seeds = {
      {"idle10", 1, wire::StatusReply10(0x00, 0, 0, 0x00, kAddress)},
      {"filling10", 1, wire::StatusReply10(0x0C, 23940, 525, 0x02, kAddress)},
      {"hold10", 1, wire::StatusReply10(0x0A, 23940, 525, 0x02, kAddress)},
      {"trailer192", 1, wire::StatusReply10(0x41, 0, 0, 0xC0, kAddress)},
      {"linkdown", 0, wire::StatusReply10(0x0C, 23940, 525, 0x02, kAddress)},
      {"filling13", 1, wire::StatusReply13(0x0E, 2000, 23940, 525, 0x02, kAddress)},
      {"money13", 1, wire::StatusReply13(0x0F, 91200, 23940, 525, 0x02, kAddress)},
      {"aux11", 1, wire::AuxReply11(0x00, 745, 0x02, kAddress)},
      {"aux12", 1, wire::AuxReply12(0x02, 745, 0x02, kAddress)},
      {"counter8", 1, wire::CounterReply(1234567890, kAddress)},
  };
  std::error_code ignored;
  std::filesystem::create_directories(argv[1], ignored);
  for (const Seed& s : seeds) {
    if (!Write(argv[1], s)) {
      std::fprintf(stderr, "fuzz_status_poll_seeds: cannot write %s in %s\n", s.Name, argv[1]);
      return 1;
    }
  }
  return 0;
}
