/*
 * Makes calls on a TVM30 driver from an operation's name and argument texts. FindOperation looks
 * the name up in kOperations, Read turns the texts into Values as the entry's Kinds string says,
 * and Make runs the entry's lambda with them. What the driver writes goes into file-level
 * variables shared by all calls, so calls made at the same time would write to the same places.
 */
#include "replay/HostCalls.h"

#include <charconv>
#include <cstring>
#include <system_error>

#include "trace/TraceLines.h"

namespace replay {
namespace {

// T sets the accepted range and the whole text must be used: as uint8_t, "255" passes while "256",
// "-1", "12x" and an empty text fail.
template <class T> bool Whole(const std::string& Text, int64_t& Out) {
  T v{};
  const auto r = std::from_chars(Text.data(), Text.data() + Text.size(), v);
  if (r.ec != std::errc() || r.ptr != Text.data() + Text.size()) return false;
  Out = v;
  return true;
}

// Where the driver writes what the host would read.
double gOut1, gOut2;
int32_t gOutInt;
uint8_t gName[256];
DispenserStatus gStatus;
ShortStatus gShort;

// Each letter of Kinds types the argument at its position: b an unsigned byte, i a 32-bit integer,
// d a figure. Letter and accessor must agree, because Read stores d values in F and the others in
// N: SetPrice's "iiiiid" fills N[0] to N[4] and F[5].
const Operation kOperations[] = {
    {"Abstract0", "", [](TVM30& T, const Values&) { T.Abstract0(); }},
    {"GetProtocolName", "", [](TVM30& T, const Values&) { T.GetProtocolName(gName); }},
    {"SetLinkState", "bb", [](TVM30& T, const Values& V) { T.SetLinkState(V.b(0), V.b(1)); }},
    {"GetLinkState", "b", [](TVM30& T, const Values& V) { T.GetLinkState(V.b(0)); }},
    {"Stop", "iii", [](TVM30& T, const Values& V) { T.Stop(V.i(0), V.i(1), V.i(2)); }},
    {"QueryOption", "i", [](TVM30& T, const Values& V) { T.QueryOption(V.i(0)); }},
    {"GetFilling", "ii", [](TVM30& T, const Values& V) { T.GetFilling(V.i(0), V.i(1), &gOut1, &gOut2); }},
    {"ReadTotalizer", "iiiii",
     [](TVM30& T, const Values& V) { T.ReadTotalizer(V.i(0), V.i(1), V.i(2), &gOut1, &gOut2, V.i(3), V.i(4)); }},
    {"Reserved8", "iiiiiii",
     [](TVM30& T, const Values& V) { T.Reserved8(V.i(0), V.i(1), V.i(2), V.i(3), V.i(4), V.i(5), V.i(6)); }},
    {"GetAveragedFilling", "ii", [](TVM30& T, const Values& V) { T.GetAveragedFilling(V.i(0), V.i(1), &gOut1); }},
    {"GetStatusWord", "bb", [](TVM30& T, const Values& V) { T.GetStatusWord(V.b(0), V.b(1)); }},
    {"SetPrice", "iiiiid",
     [](TVM30& T, const Values& V) { T.SetPrice(V.i(0), V.i(1), V.i(2), V.i(3), V.i(4), V.d(5)); }},
    {"Reserved12", "iii", [](TVM30& T, const Values& V) { T.Reserved12(V.i(0), V.i(1), V.i(2)); }},
    {"PresetVolume", "iiiid",
     [](TVM30& T, const Values& V) { T.PresetVolume(V.i(0), V.i(1), V.i(2), V.i(3), V.d(4)); }},
    {"PresetMoney", "iiiid", [](TVM30& T, const Values& V) { T.PresetMoney(V.i(0), V.i(1), V.i(2), V.i(3), V.d(4)); }},
    {"Start", "iii", [](TVM30& T, const Values& V) { T.Start(V.i(0), V.i(1), V.i(2)); }},
    {"AttachChannel", "b", [](TVM30& T, const Values& V) { T.AttachChannel(V.b(0)); }},
    {"Reserved17", "iii", [](TVM30& T, const Values& V) { T.Reserved17(V.i(0), V.i(1), V.i(2)); }},
    {"SetSetting", "iiii", [](TVM30& T, const Values& V) { T.SetSetting(V.i(0), V.i(1), V.i(2), V.i(3)); }},
    {"StartEx", "iiii", [](TVM30& T, const Values& V) { T.StartEx(V.i(0), V.i(1), V.i(2), V.i(3)); }},
    {"GetCapability", "i", [](TVM30& T, const Values& V) { T.GetCapability(V.i(0), &gOutInt); }},
    {"GetShortStatus", "bbb", [](TVM30& T, const Values& V) { T.GetShortStatus(V.b(0), V.b(1), V.b(2), &gShort); }},
    {"StopEx", "iiii", [](TVM30& T, const Values& V) { T.StopEx(V.i(0), V.i(1), V.i(2), V.i(3)); }},
    {"Reset", "iiib", [](TVM30& T, const Values& V) { T.Reset(V.i(0), V.i(1), V.i(2), V.b(3)); }},
    {"InstallMenu", "", [](TVM30&, const Values&) {}, false},
    {"RestoreMode", "ii", [](TVM30& T, const Values& V) { T.RestoreMode(V.i(0), V.i(1)); }},
    {"ClearMode", "ii", [](TVM30& T, const Values& V) { T.ClearMode(V.i(0), V.i(1)); }},
    {"GetStatus", "bbi",
     [](TVM30& T, const Values& V) {
       // gStatus outlives the call, so fields from the previous GetStatus are cleared first. The
       // trailer code has to go in afterwards, or the clearing would wipe it.
       gStatus = {};
       gStatus.TrailerCode = V.HeldTrailer;
       T.GetStatus(V.b(0), V.b(1), V.i(2), &gStatus);
     }},
    {"Reserved28", "iiiii", [](TVM30& T, const Values& V) { T.Reserved28(V.i(0), V.i(1), V.i(2), V.i(3), V.i(4)); }},
    {"GetAuxReading", "bii", [](TVM30& T, const Values& V) { T.GetAuxReading(V.b(0), V.i(1), V.i(2)); }},
};

} // namespace

std::size_t Operation::Arity() const { return std::strlen(Kinds); }

bool Operation::Read(const std::vector<std::string>& A, Values& V, std::size_t& Bad) const {
  // Fewer texts than Kinds has letters still succeed and leave the remaining values as they were,
  // so comparing the count with Arity() is up to the caller. On failure the values before Bad are
  // already stored.
  for (std::size_t k = 0; k < A.size() && k < V.N.size(); ++k) {
    const bool ok = Kinds[k] == 'd'   ? trace::ReadFigure(A[k], V.F[k])
                    : Kinds[k] == 'b' ? Whole<uint8_t>(A[k], V.N[k])
                                      : Whole<int32_t>(A[k], V.N[k]);
    if (!ok) {
      Bad = k;
      return false;
    }
  }
  return true;
}

void Operation::Make(TVM30& Driver, const Values& V) const {
  // Whatever the driver throws ends here, and the caller of Make isn't told.
  try {
    Run(Driver, V);
  } catch (...) {
  }
}

// The match is exact and case-sensitive; the pointer leads into the static table, so it stays
// valid and must not be freed.
const Operation* FindOperation(std::string_view Name) {
  for (const Operation& op : kOperations)
    if (Name == op.Name) return &op;
  return nullptr;
}

} // namespace replay
