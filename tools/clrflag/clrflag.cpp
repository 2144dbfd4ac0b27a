/*
 * Pokes the flag to zero, then terminates; termination must come last.
 */
#include "tools/clrflag/clrflag.h"

namespace clrflag {

void run_clrflag(dosmachine::DosMachine& machine) {
    machine.poke(flag_segment, flag_offset, 0);
    machine.dos_terminate(0);
}

}  // namespace clrflag
