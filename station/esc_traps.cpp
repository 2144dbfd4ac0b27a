/*
 * Switches the whole run of Esc key traps on or off together.
 */
#include "station/station.h"

void esc_traps(bool on) {
  for (int n = first_esc_trap; n <= last_esc_trap; ++n) on ? key_trap_on(n) : key_trap_off(n);
}
