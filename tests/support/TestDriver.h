// The driver with its internals opened up for the tests.
#pragma once

#include "dialog/OprionsForm.h"
#include "driver/VM30.h"

// A driver as the factories make it, with the programming dialog's menu installer.
class TestDriver : public TVM30 {
public:
  TestDriver(void* AppHandle, PortDispatcher* Dispatcher) : TVM30(AppHandle, Dispatcher, &dialog::ProgrammingMenu()) {}

  using TVM30::AcceptReply;
  using TVM30::ConfigFileName;
  using TVM30::DecodeFilling;
  using TVM30::MapPumpState;
  using TVM30::SendMode;
  using TVM30::SetupLine;
  using TVM30::Transact;

  using TVM30::AuxReading;
  using TVM30::AvgVolume;
  using TVM30::ChannelLock;
  using TVM30::HoldCount;
  using TVM30::LinkState;
  using TVM30::Mode;
  using TVM30::Money;
  using TVM30::MoneyLimit;
  using TVM30::Port;
  using TVM30::Price;
  using TVM30::Started;
  using TVM30::Volume;
  using TVM30::VolumeLimit;
};
