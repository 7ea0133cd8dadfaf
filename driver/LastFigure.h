// The last figure a channel's polls worked out, kept with what it was worked out from.
//
// A filling to a preset reports the same limit group on every poll (a money limit is converted to
// litres at the price by two extended divisions), and an idle dispenser the same auxiliary
// reading (a division by 1000); the memo gives the same value again without the arithmetic while
// what it came from stays the same. Only a poll's figures touch it, in the channel's figures' turn
// (driver/FiguresOrder.h), which orders the accesses: plain fields.
#pragma once

template <class Key, class Value> class TLastFigure {
public:
  // The value for From, as Compute works it out when it is not the one worked out last.
  template <class Fn> Value Of(const Key& From, Fn&& Compute) {
    if (!Known || !(From == Last)) {
      LastValue = Compute();
      Last = From;
      Known = true;
    }
    return LastValue;
  }

private:
  Key Last{};
  Value LastValue{};
  bool Known = false;
};
