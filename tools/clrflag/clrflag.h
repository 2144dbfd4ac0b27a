// CLRFLAG: clears the flag byte at 0000:053F, in the area DOS leaves for
// programs to talk to each other, whatever the command line says.
#pragma once

#include "tools/dosmachine/dos_machine.h"

namespace clrflag {

inline constexpr uint16_t flag_segment = 0x0000;
inline constexpr uint16_t flag_offset = 0x053F;

void run_clrflag(dosmachine::DosMachine& machine);

}  // namespace clrflag
