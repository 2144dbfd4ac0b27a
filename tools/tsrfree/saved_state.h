// The machine state a stake recorded: in a memory stake's prefix, or in a
// file stake's file.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/dosmachine/dos_machine.h"
#include "tools/tsrfree/block_table.h"

namespace tsrfree {

inline constexpr uint8_t ibm_machine = 'I';
inline constexpr uint8_t nec_machine = 'N';

struct SavedState {
    std::vector<uint8_t> vectors;  // 1024 bytes for 0000:0000
    std::vector<uint8_t> bios_a8;  // 8 bytes for 0040:00A8
    std::vector<uint8_t> bios_f0;  // 16 bytes for 0040:00F0
    uint16_t parent = 0;
    uint8_t machine_type = 0;
    uint8_t slave_mask = 0;
    uint8_t master_mask = 0;
    std::vector<uint16_t> ems_handles;
};

// A file stake's file is deleted afterwards unless the stake is kept. A file
// that cannot be read in full ends the run with the host's input error.
SavedState read_saved_state(dosmachine::DosMachine& machine, const SearchResult& stake,
                            uint16_t stake_prefix, bool keep_stake);

}  // namespace tsrfree
