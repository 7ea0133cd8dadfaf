/*
 * Turns the channels' results into the closing table and a one-sentence verdict. SummaryLines
 * builds a row per result through Row and puts the wrapped sentences of Reasons beneath it through
 * Add, while Verdict goes over the same results by itself. Both ask ChannelResult::Agrees, so the
 * result column and the verdict cannot contradict each other. Nothing is kept from one call to the
 * next.
 */
#include "demo/Summary.h"

#include <cstdio>

#include "demo/Reasons.h"
#include "demo/Wording.h"

namespace demo {
namespace {

const char* ResultText(const ChannelResult& R) {
  // Agreement is tested first, so a channel whose figures match reads "agrees" however its filling
  // ended; EndedBy only picks the wording for the others.
  if (R.Agrees()) return "agrees";
  switch (R.EndedBy) {
  case Ending::Failed:
    return "FAILED";
  case Ending::EndedEarly:
    return "ENDED EARLY";
  default:
    return "DISAGREES";
  }
}

uint32_t FaultCount(const sim::LineStats& Line) {
  uint32_t n = 0;
  for (uint32_t k : Line.Shown) n += k;
  return n;
}

std::string Row(const char* Ch, const std::string& Preset, const std::string& Price, const std::string& Litres,
                const std::string& Money, const std::string& Counter, const std::string& Faults,
                const std::string& Messages, const std::string& Result, bool FaultsOn) {
  // The header row goes through the same formats as the figures, which keeps them in line. The
  // widths are minimums: a longer figure pushes the rest of its row to the right instead of being
  // cut.
  char buf[256];
  if (FaultsOn)
    std::snprintf(buf, sizeof buf, "%3s  %-8s  %5s  %6s  %7s  %7s  %6s  %4s  %s", Ch, Preset.c_str(), Price.c_str(),
                  Litres.c_str(), Money.c_str(), Counter.c_str(), Faults.c_str(), Messages.c_str(), Result.c_str());
  else
    std::snprintf(buf, sizeof buf, "%3s  %-8s  %5s  %6s  %7s  %7s  %s", Ch, Preset.c_str(), Price.c_str(),
                  Litres.c_str(), Money.c_str(), Counter.c_str(), Result.c_str());
  return buf;
}

void Add(std::vector<std::string>& Lines, const std::string& Text, std::size_t Width, const std::string& Indent,
         const std::string& Continued) {
  for (const std::string& l : Wrap(Text, Width, Continued, Indent)) Lines.push_back(l);
}

} // namespace

std::vector<std::string> SummaryLines(const std::vector<ChannelResult>& Results, bool FaultsOn, std::size_t Width) {
  std::vector<std::string> lines;
  Add(lines,
      "Summary: the driver's figures (litres, money, the counter's advance in litres); a channel agrees when "
      "the dispenser's own, volume x price and its counter match them to the hundredth.",
      Width, "", "");
  lines.push_back(Row("ch", "preset", "price", "litres", "money", "counter", "faults", "msgs", "result", FaultsOn));
  for (const ChannelResult& r : Results) {
    // An advance needs both readings, so a negative one on either side shows "?". Before 1000 and
    // After 3000 give 2000.
    const std::string counter = r.Before >= 0 && r.After >= 0 ? Figure(r.After - r.Before) : "?";
    lines.push_back(Row(std::to_string(r.Plan.Ch).c_str(), PresetText(r.Plan.Kind, r.Plan.Preset),
                        Figure(r.Plan.PriceCents), Figure(r.Volume), Figure(r.Money), counter,
                        std::to_string(FaultCount(r.Line)), std::to_string(r.Messages), ResultText(r), FaultsOn));
    for (const std::string& reason : Reasons(r)) Add(lines, reason, Width, "     ", "       ");
  }
  return lines;
}

std::string Verdict(const std::vector<ChannelResult>& Results) {
  const std::size_t total = Results.size();
  std::vector<int> failing;
  for (const ChannelResult& r : Results)
    if (!r.Agrees()) failing.push_back(r.Plan.Ch);
  const std::size_t agreeing = total - failing.size();
  // An empty list has no failing channel either and reads "All 0 channels agree".
  if (failing.empty()) return total == 1 ? "1 channel agrees" : "All " + std::to_string(total) + " channels agree";
  if (total == 1) return "1 channel does not agree";
  if (agreeing == 0) return "None of the " + std::to_string(total) + " channels agree";
  // From here at least one channel agrees and one does not. Of channels 1 to 4 with 3 failing this
  // gives "3 of 4 channels agree; not: ch 3".
  std::string s = std::to_string(agreeing) + " of " + std::to_string(total) + " channels " +
                  (agreeing == 1 ? "agrees" : "agree") + (failing.size() == 1 ? "; not: ch " : "; not: channels ");
  for (std::size_t i = 0; i < failing.size(); ++i) s += (i ? ", " : "") + std::to_string(failing[i]);
  return s;
}

} // namespace demo
