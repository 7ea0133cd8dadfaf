// The C interface's records and the simulator's own, each way, and the checks of what a host
// hands in: a value out of range raises OutOfRange (VESK_E_RANGE) naming the field.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "sim/Dispenser.h"
#include "sim/Forecourt.h"
#include "vesk/vesksim.h"

namespace simc {

// A value of the host's outside what it may be; nothing was done.
class OutOfRange : public std::exception {
public:
  explicit OutOfRange(std::string Reason) : Why(std::move(Reason)) {}
  const char* what() const noexcept override { return Why.c_str(); }

private:
  std::string Why;
};

// The settings, checked; OutOfRange for a field outside its range.
sim::DispenserSettings SettingsOf(const vesk_sim_dispenser_settings& Settings);
vesk_sim_dispenser_settings SettingsOf(const sim::DispenserSettings& Settings);

vesk_sim_dispenser_view ViewOf(const sim::DispenserView& View);
vesk_sim_line_stats StatsOf(const sim::LineStats& Stats);

// The defaults of every field.
vesk_sim_config DefaultConfig();

} // namespace simc
