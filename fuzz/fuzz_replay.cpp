// libFuzzer target: vesk-replay on a trace of any content.
//
// The input is the trace's one file, cut into lines as the trace's input cuts them (LF, a CR
// before it dropped, a last line without its LF left out). Whatever it holds, the replay ends
// with a verdict (a match, a difference, or a trace that cannot be replayed) and a report,
// without a signal, a sanitizer's report or a hang; and a verdict that cannot be replayed says
// why. Inputs whose again lines count more calls than kMostRepeats are passed over.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "replay/Replay.h"
#include "trace/TraceLines.h"

// An again line stands for as many calls as it says, each made: a count past this would only
// take the fuzzer's time.
constexpr uint64_t kMostRepeats = 20000;

bool ManyRepeats(std::string_view Text) {
  uint64_t total = 0;
  for (std::size_t at = 0; at < Text.size();) {
    std::size_t lf = Text.find('\n', at);
    if (lf == std::string_view::npos) lf = Text.size();
    trace::Again a;
    if (trace::ReadAgain(Text.substr(at, lf - at), a)) total += a.Count;
    if (total > kMostRepeats) return true;
    at = lf + 1;
  }
  return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view text(reinterpret_cast<const char*>(Data), Size);
  if (ManyRepeats(text)) return -1; // not added to the corpus
  std::size_t at = 0;
  uint64_t number = 0;
  const replay::Verdict v = replay::Replay([&](trace::InputLine& L) {
    const std::size_t lf = text.find('\n', at);
    if (lf == std::string_view::npos) return false;
    std::string_view line = text.substr(at, lf - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    L.Text.assign(line);
    L.Number = ++number;
    at = lf + 1;
    return true;
  });
  const std::string report = replay::Report("fuzz", v);
  if (report.empty() || (!v.Matched() && !v.First && v.Problem.empty())) {
    std::fprintf(stderr, "replay fuzz: a verdict without its report\n");
    std::abort();
  }
  return 0;
}
