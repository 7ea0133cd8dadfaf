// The driver with its internals opened up for the tests.
#pragma once

#include "dialog/OprionsForm.h"
#include "driver/VM30.h"

// A driver as the factories make it, with the programming dialog's menu installer.
class TestDriver : public TVM30Driver {
public:
  TestDriver(void* AppHandle, PortDispatcher* Dispatcher)
      : TVM30Driver(AppHandle, Dispatcher, &dialog::ProgrammingMenu()) {}

  using TVM30Driver::AcceptReply;
  using TVM30Driver::ConfigFileName;
  using TVM30Driver::DecodeFilling;
  using TVM30Driver::MapPumpState;
  using TVM30Driver::SendMode;
  using TVM30Driver::SetupLine;
  using TVM30Driver::Transact;

  using TVM30Driver::AuxReading;
  using TVM30Driver::AvgVolume;
  using TVM30Driver::ChannelLock;
  using TVM30Driver::HoldCount;
  using TVM30Driver::LinkState;
  using TVM30Driver::Mode;
  using TVM30Driver::Money;
  using TVM30Driver::MoneyLimit;
  using TVM30Driver::Port;
  using TVM30Driver::Price;
  using TVM30Driver::Started;
  using TVM30Driver::Volume;
  using TVM30Driver::VolumeLimit;
};
