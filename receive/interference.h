// Interference taken out of a period's baseband before pings are looked for
// and read: lines that stand all through the period (a carrier, a birdie, a
// station keying all along) and impulses (QRN, ignition).
#pragma once

#include <vector>

#include "receive/receive.h"

struct SteadyLine {
  double offset_hz = 0;  // from the baseband's centre
  bool keyed = false;    // a station keying all along, not a bare carrier
};
// Finds the lines steady through the period and takes each out: a carrier
// notched, a keyed station's signal subtracted.
std::vector<SteadyLine> remove_steady_lines(Baseband& baseband);

// Subtracts the signal of a station keying all along at `offset_hz` from the
// baseband's centre: its key followed sample by sample, its levels and its
// keyer's edges measured.
void cancel_keyed_station(Baseband& baseband, double offset_hz);

// Sets the samples around each impulse to zero, so that it neither lifts
// the band nor makes an edge; returns how many it blanked.
int blank_impulses(Baseband& baseband);
