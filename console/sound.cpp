/*
 * Services traps before passing each bell or tone to the host.
 */
#include "console/host.h"
#include "console/state.h"

void beep() {
  service_traps();
  host().bell();
}

void sound(int freq_hz, double ticks) {
  service_traps();
  host().tone(freq_hz, ticks * clock_tick_s);
}
