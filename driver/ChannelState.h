// What the driver carries on one channel from one call to the next: every per-channel value that
// a later call reads. A fresh driver's state is the default of each field.
//
// The trace writes it when a file begins in the middle of a driver's life (trace/TraceLines.h,
// the state line), so that the file can be read alone; the replay gives it back to a driver
// started in the middle of a trace (TVM30Driver::StateOf and Restore). The stored mode is not
// here: it is in the driver's header, with the other channels'.
#pragma once

#include <cstdint>
#include <cstring>

struct ChannelState {
  double Price = 0;        // the unit price the money figures are worked out at
  double Volume = 0;       // the running volume of the filling
  double Money = 0;        // its money
  double VolumeLimit = 0;  // the volume preset (0: none)
  double MoneyLimit = 0;   // the money preset (0: none)
  double Averaged = 0;     // the averaged volume that GetAveragedFilling goes on from
  int32_t Hold = 0;        // the polls held back at the preset so far (the hold rule)
  bool Started = false;    // the driver started the filling
  uint8_t Link = 1;        // the link state the driver keeps (SetLinkState, the exchanges)
  double Aux = -1;         // the auxiliary reading
  uint8_t ReplyLength = 0; // the length of the last reply any driver's handler took on the channel
  uint8_t LineAnswer = 1;  // the dispatcher's last link answer, which the trace's link lines follow

  // Equal field by field, the figures bit for bit (-0 is not 0, and a NaN is itself).
  friend bool operator==(const ChannelState& A, const ChannelState& B) {
    auto same = [](const double& X, const double& Y) { return std::memcmp(&X, &Y, sizeof X) == 0; };
    return same(A.Price, B.Price) && same(A.Volume, B.Volume) && same(A.Money, B.Money) &&
           same(A.VolumeLimit, B.VolumeLimit) && same(A.MoneyLimit, B.MoneyLimit) && same(A.Averaged, B.Averaged) &&
           A.Hold == B.Hold && A.Started == B.Started && A.Link == B.Link && same(A.Aux, B.Aux) &&
           A.ReplyLength == B.ReplyLength && A.LineAnswer == B.LineAnswer;
  }
  friend bool operator!=(const ChannelState& A, const ChannelState& B) { return !(A == B); }
  // A fresh driver's.
  bool Fresh() const { return *this == ChannelState{}; }
};
