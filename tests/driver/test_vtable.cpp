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
      {.Name = "Abstract0", .Actual = Slot(&TVM30::Abstract0), .Expected = 0},
      {.Name = "GetProtocolName", .Actual = Slot(&TVM30::GetProtocolName), .Expected = 1},
      {.Name = "SetLinkState", .Actual = Slot(&TVM30::SetLinkState), .Expected = 2},
      {.Name = "GetLinkState", .Actual = Slot(&TVM30::GetLinkState), .Expected = 3},
      {.Name = "Stop", .Actual = Slot(&TVM30::Stop), .Expected = 4},
      {.Name = "QueryOption", .Actual = Slot(&TVM30::QueryOption), .Expected = 5},
      {.Name = "GetFilling", .Actual = Slot(&TVM30::GetFilling), .Expected = 6},
      {.Name = "ReadTotalizer", .Actual = Slot(&TVM30::ReadTotalizer), .Expected = 7},
      {.Name = "Reserved8", .Actual = Slot(&TVM30::Reserved8), .Expected = 8},
      {.Name = "GetAveragedFilling", .Actual = Slot(&TVM30::GetAveragedFilling), .Expected = 9},
      {.Name = "GetStatusWord", .Actual = Slot(&TVM30::GetStatusWord), .Expected = 10},
      {.Name = "SetPrice", .Actual = Slot(&TVM30::SetPrice), .Expected = 11},
      {.Name = "Reserved12", .Actual = Slot(&TVM30::Reserved12), .Expected = 12},
      {.Name = "PresetVolume", .Actual = Slot(&TVM30::PresetVolume), .Expected = 13},
      {.Name = "PresetMoney", .Actual = Slot(&TVM30::PresetMoney), .Expected = 14},
      {.Name = "Start", .Actual = Slot(&TVM30::Start), .Expected = 15},
      {.Name = "AttachChannel", .Actual = Slot(&TVM30::AttachChannel), .Expected = 16},
      {.Name = "Reserved17", .Actual = Slot(&TVM30::Reserved17), .Expected = 17},
      {.Name = "SetSetting", .Actual = Slot(&TVM30::SetSetting), .Expected = 18},
      {.Name = "StartEx", .Actual = Slot(&TVM30::StartEx), .Expected = 19},
      {.Name = "GetCapability", .Actual = Slot(&TVM30::GetCapability), .Expected = 20},
      {.Name = "GetShortStatus", .Actual = Slot(&TVM30::GetShortStatus), .Expected = 21},
      {.Name = "StopEx", .Actual = Slot(&TVM30::StopEx), .Expected = 22},
      {.Name = "Reset", .Actual = Slot(&TVM30::Reset), .Expected = 23},
      {.Name = "InstallMenu", .Actual = Slot(&TVM30::InstallMenu), .Expected = 24},
      {.Name = "RestoreMode", .Actual = Slot(&TVM30::RestoreMode), .Expected = 25},
      {.Name = "ClearMode", .Actual = Slot(&TVM30::ClearMode), .Expected = 26},
      {.Name = "GetStatus", .Actual = Slot(&TVM30::GetStatus), .Expected = 27},
      {.Name = "Reserved28", .Actual = Slot(&TVM30::Reserved28), .Expected = 28},
      {.Name = "GetAuxReading", .Actual = Slot(&TVM30::GetAuxReading), .Expected = 29},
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
