// The host calls the driver by table position only, so every operation must sit exactly where
// the host expects it, with the destructor after the 30 operations and nothing else virtual.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tests/support/DriverTest.h"

namespace {

// The table slot of a virtual member: under the Itanium C++ ABI (gcc on Linux and mingw) a
// pointer to a virtual member holds 1 + its byte offset in the table.
template <class Member> std::ptrdiff_t Slot(Member M) {
  static_assert(sizeof(Member) == 2 * sizeof(void*));
  std::uintptr_t raw[2];
  std::memcpy(raw, &M, sizeof raw);
  if ((raw[0] & 1) == 0) return -1; // not virtual
  return static_cast<std::ptrdiff_t>((raw[0] - 1) / sizeof(void*));
}

struct SlotCase {
  const char* Name;
  std::ptrdiff_t Actual;
  std::ptrdiff_t Expected;
};

TEST(DriverTable, EachOperationSitsAtItsPosition) {
  const SlotCase cases[] = {
      {"Abstract0", Slot(&TVM30::Abstract0), 0},
      {"GetProtocolName", Slot(&TVM30::GetProtocolName), 1},
      {"SetLinkState", Slot(&TVM30::SetLinkState), 2},
      {"GetLinkState", Slot(&TVM30::GetLinkState), 3},
      {"Stop", Slot(&TVM30::Stop), 4},
      {"QueryOption", Slot(&TVM30::QueryOption), 5},
      {"GetFilling", Slot(&TVM30::GetFilling), 6},
      {"ReadTotalizer", Slot(&TVM30::ReadTotalizer), 7},
      {"Reserved8", Slot(&TVM30::Reserved8), 8},
      {"GetAveragedFilling", Slot(&TVM30::GetAveragedFilling), 9},
      {"GetStatusWord", Slot(&TVM30::GetStatusWord), 10},
      {"SetPrice", Slot(&TVM30::SetPrice), 11},
      {"Reserved12", Slot(&TVM30::Reserved12), 12},
      {"PresetVolume", Slot(&TVM30::PresetVolume), 13},
      {"PresetMoney", Slot(&TVM30::PresetMoney), 14},
      {"Start", Slot(&TVM30::Start), 15},
      {"AttachChannel", Slot(&TVM30::AttachChannel), 16},
      {"Reserved17", Slot(&TVM30::Reserved17), 17},
      {"SetSetting", Slot(&TVM30::SetSetting), 18},
      {"StartEx", Slot(&TVM30::StartEx), 19},
      {"GetCapability", Slot(&TVM30::GetCapability), 20},
      {"GetShortStatus", Slot(&TVM30::GetShortStatus), 21},
      {"StopEx", Slot(&TVM30::StopEx), 22},
      {"Reset", Slot(&TVM30::Reset), 23},
      {"InstallMenu", Slot(&TVM30::InstallMenu), 24},
      {"RestoreMode", Slot(&TVM30::RestoreMode), 25},
      {"ClearMode", Slot(&TVM30::ClearMode), 26},
      {"GetStatus", Slot(&TVM30::GetStatus), 27},
      {"Reserved28", Slot(&TVM30::Reserved28), 28},
      {"GetAuxReading", Slot(&TVM30::GetAuxReading), 29},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Actual, c.Expected) << c.Name;
}

// A virtual function added by a subclass lands after everything TVM30 has: after the two
// destructor entries (complete and deleting) at 30 and 31, so TVM30 has no other virtual.
struct AfterTheTable : TVM30 {
  using TVM30::TVM30;
  virtual void VESK_CALL Probe() {}
};

TEST(DriverTable, DestructorFollowsPosition29AndNothingElseIsVirtual) { EXPECT_EQ(Slot(&AfterTheTable::Probe), 32); }

int gReleased = 0;
struct Released : TestDriver {
  using TestDriver::TestDriver;
  ~Released() override { ++gReleased; }
};

TEST(DriverTable, DeleteThroughTheDriverRunsTheWholeDestructor) {
  drvtest::Stage stage;
  TVM30* d = new Released(nullptr, &stage.Port);
  gReleased = 0;
  delete d;
  EXPECT_EQ(gReleased, 1);
}

class DriverTableCalls : public drvtest::DriverTest {};

TEST_F(DriverTableCalls, PositionZeroRaisesEAbstractError) {
  TVM30* d = &D;
  EXPECT_THROW(d->Abstract0(), EAbstractError);
  try {
    d->Abstract0();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Abstract Error");
  }
  EXPECT_TRUE(Port.Trace().empty());
}

// A host calls each slot as a plain routine that takes the object first, in the VESK_CALL
// convention; the table's entries must work that way.
TEST_F(DriverTableCalls, SlotsWorkWhenCalledAsPlainRoutines) {
  TVM30* d = &D;
  void** table = *reinterpret_cast<void***>(d);
  auto entry = [&](int Position, auto Type) {
    decltype(Type) fn;
    std::memcpy(&fn, &table[Position], sizeof fn);
    return fn;
  };
  using Abstract0Fn = void(VESK_CALL*)(TVM30*);
  using SetLinkStateFn = void(VESK_CALL*)(TVM30*, uint8_t, uint8_t);
  using GetLinkStateFn = uint8_t(VESK_CALL*)(TVM30*, uint8_t);
  using SetPriceFn = void(VESK_CALL*)(TVM30*, int32_t, int32_t, int32_t, int32_t, int32_t, double);

  EXPECT_THROW(entry(0, Abstract0Fn{})(d), EAbstractError);
  entry(2, SetLinkStateFn{})(d, 5, 0);
  EXPECT_EQ(entry(3, GetLinkStateFn{})(d, 5), 0);
  EXPECT_EQ(entry(3, GetLinkStateFn{})(d, 6), 1);
  entry(11, SetPriceFn{})(d, 4, 0, 7, 8, 9, 45.60);
  EXPECT_EQ(D.Price[4].Get(), 45.60);
  EXPECT_EQ(Port.Sent().back(), (std::vector<uint8_t>{0x20}));
}

} // namespace
