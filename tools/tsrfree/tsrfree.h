// TSRFREE: removes the resident programs installed after a stake and puts
// back the machine state the stake recorded.
#pragma once

#include "tools/dosmachine/dos_machine.h"

namespace tsrfree {

// The whole run, from the banner to DOS function 4Ch.
void run_tsrfree(dosmachine::DosMachine& machine);

}  // namespace tsrfree
