// The command line: TSRFREE [StakeName] [Options].
#pragma once

#include <string>
#include <vector>

#include "tools/dosmachine/dos_machine.h"

namespace tsrfree {

struct Options {
    std::string stake_name;  // as given; empty when none
    bool use_ems = true;
    bool keep_stake = false;
    std::string keys;  // up to 15 characters and a carriage return, or empty
};

// Prints the help text or the option error and ends the run where the
// command line asks for that.
Options parse_options(dosmachine::DosMachine& machine, const std::vector<std::string>& arguments);

}  // namespace tsrfree
