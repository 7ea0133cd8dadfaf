// The driver with its own trace on: the same driver, which also writes what passes on its table
// and on the line (trace/DriverTrace.h). The factories make one only when the trace is switched
// on (trace/TraceSettings.h); otherwise they make the plain driver, which pays nothing for it.
//
// Each operation writes a call line with the host's arguments, runs the driver's own operation
// and writes its outcome: the results, or what it raised. The operations that the driver calls on
// itself through its table come through here too, and are marked by their depth. It overrides
// only the table's own operations, so the table keeps its 30 positions and its destructor.
#pragma once

#include "driver/VM30.h"
#include "trace/DriverTrace.h"

class TTracedDriver final : public TVM30Driver {
public:
  TTracedDriver(void* AppHandle, PortDispatcher* Dispatcher, TMenuInstaller* Menu, const trace::Settings& Settings,
                trace::DriverTrace::Clock Time = {});
  ~TTracedDriver() override;

  // The trace's settings as they stand now: the environment, then the mode file.
  static trace::Settings SettingsNow();

  void VESK_CALL Abstract0() override;
  void VESK_CALL GetProtocolName(uint8_t* Result) override;
  void VESK_CALL SetLinkState(uint8_t Ch, uint8_t State) override;
  uint8_t VESK_CALL GetLinkState(uint8_t Ch) override;
  bool VESK_CALL Stop(int32_t Ch, int32_t Sub, int32_t Unused) override;
  bool VESK_CALL QueryOption(int32_t Unused) override;
  void VESK_CALL GetFilling(int32_t Ch, int32_t Unused, double* Volume, double* Money) override;
  void VESK_CALL ReadTotalizer(int32_t Ch, int32_t Sub, int32_t Unused, double* Total, double* Second, int32_t Unused6,
                               int32_t Unused7) override;
  void VESK_CALL Reserved8(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override;
  double VESK_CALL GetAveragedFilling(int32_t Ch, int32_t Unused, double* Money) override;
  uint16_t VESK_CALL GetStatusWord(uint8_t Ch, uint8_t Sub) override;
  void VESK_CALL SetPrice(int32_t Ch, int32_t Sub, int32_t, int32_t, int32_t, double Price) override;
  void VESK_CALL Reserved12(int32_t, int32_t, int32_t) override;
  void VESK_CALL PresetVolume(int32_t Ch, int32_t Sub, int32_t, int32_t, double Volume) override;
  void VESK_CALL PresetMoney(int32_t Ch, int32_t Sub, int32_t, int32_t, double Money) override;
  void VESK_CALL Start(int32_t Ch, int32_t Sub, int32_t Unused) override;
  void VESK_CALL AttachChannel(uint8_t Ch) override;
  int32_t VESK_CALL Reserved17(int32_t, int32_t, int32_t) override;
  void VESK_CALL SetSetting(int32_t Ch, int32_t Unused, int32_t Code, int32_t Value) override;
  void VESK_CALL StartEx(int32_t Ch, int32_t Sub, int32_t Arg3, int32_t Unused) override;
  bool VESK_CALL GetCapability(int32_t Kind, int32_t* Value) override;
  void VESK_CALL GetShortStatus(uint8_t Ch, uint8_t Sub, uint8_t Arg3, ShortStatus* Result) override;
  bool VESK_CALL StopEx(int32_t Ch, int32_t Sub, int32_t Unused, int32_t Arg4) override;
  void VESK_CALL Reset(int32_t Ch, int32_t Sub, int32_t Unused, uint8_t StopFirst) override;
  void VESK_CALL InstallMenu(TMenuItem* Root, MenuItemFactory Create) override;
  void VESK_CALL RestoreMode(int32_t Ch, int32_t Unused) override;
  void VESK_CALL ClearMode(int32_t Ch, int32_t Unused) override;
  void VESK_CALL GetStatus(uint8_t Ch, uint8_t Sub, int32_t Unused, DispenserStatus* Result) override;
  void VESK_CALL Reserved28(int32_t, int32_t, int32_t, int32_t, int32_t) override;
  double VESK_CALL GetAuxReading(uint8_t Ch, int32_t, int32_t) override;

private:
  // Ch: the channel argument of an operation that takes one (-1 for the others).
  template <class Run, class Say>
  auto Traced(const char* Op, int64_t Ch, std::vector<std::string> Args, Run&& R, Say&& S);
};

namespace vesk {

// What the factories return: the traced driver when the environment or the mode file switches
// the trace on, else the plain one.
TVM30Driver* NewDriver(void* AppHandle, PortDispatcher* Dispatcher, TMenuInstaller* Menu);

} // namespace vesk
