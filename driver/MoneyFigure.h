// The money of a channel's running volume, worked out when it is read.
//
// Every poll that decodes a filling sets the running volume, and the money that goes with it is
// that volume times the price of the poll, rounded to hundredths. A poll needs the money only
// where it decides something by it (the hold rule, the correction at the preset), so each decode
// leaves the volume and the price it was decoded at (as counts of hundredths, see
// driver/HundredthsFigure.h), and the product is computed when the figure is read: the same double as when computed at
// once, without the extended arithmetic on every poll. Written and read only in the figures' turn of the channel
// (driver/FiguresOrder.h), which orders the accesses, so its fields are plain ones (tests read it once the polls are
// done).
#pragma once

#include "decimal/Decimal.h"
#include "driver/HundredthsFigure.h"
#include "platform/FpuMode.h"

// Volume x Price rounded to hundredths, at extended precision: every money figure.
inline double MoneyOf(long double Volume, long double Price) { return decimal::RoundToHundredths(Volume * Price); }

class TMoneyFigure {
public:
  TMoneyFigure() = default;
  TMoneyFigure(const TMoneyFigure&) = delete;
  TMoneyFigure& operator=(const TMoneyFigure&) = delete;

  // The figure, in round-to-nearest at full precision whatever the caller's modes.
  double Get() const {
    if (!Pending) return Value;
    plat::TFpuModeScope fpu;
    const double volume = AtVolumeCount != figures::kNoCount ? figures::HundredthsToDouble(AtVolumeCount) : AtVolume;
    const double price = AtPriceCount != figures::kNoCount ? figures::HundredthsToDouble(AtPriceCount) : AtPrice;
    return MoneyOf(static_cast<long double>(volume), static_cast<long double>(price));
  }
  // A figure of its own (0 when the figures are cleared).
  void Set(double Money) {
    Value = Money;
    Pending = false;
  }
  // The money of a volume of VolumeCount hundredths at a price of PriceCount hundredths,
  // computed when read.
  void Follow(int32_t VolumeCount, int32_t PriceCount) {
    AtVolumeCount = VolumeCount;
    AtPriceCount = PriceCount;
    Pending = true;
  }
  // The same of figures without counts (set by hand).
  void Follow(double Volume, double Price) {
    AtVolume = Volume;
    AtPrice = Price;
    AtVolumeCount = figures::kNoCount;
    AtPriceCount = figures::kNoCount;
    Pending = true;
  }

private:
  double Value = 0;
  double AtVolume = 0;
  double AtPrice = 0;
  int32_t AtVolumeCount = figures::kNoCount;
  int32_t AtPriceCount = figures::kNoCount;
  bool Pending = false;
};
