// Builds realistic machines: DOS after boot, resident programs, the stakes
// that STAKE and FSTAKE leave and WARDEN's tracking. Used by the tests and
// by the dosimage tool. Failures (memory full) throw std::runtime_error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/dosmachine/emulated_machine.h"

namespace dosmachine {

// Conventional memory ends here (640 KiB).
inline constexpr uint16_t top_of_conventional_memory = 0xA000;

// DOS after boot: vector table, BIOS data area, interrupt-controller masks,
// DOS's own first block, the command interpreter owning the second block and
// the rest of conventional memory free. With ems_pages > 0 an EMS driver
// with that many pages is installed.
EmulatedMachine new_machine(MachineKind kind = MachineKind::ibm, uint16_t ems_pages = 0);

struct ResidentProgram {
    std::string name;
    uint16_t paragraphs = 0x0100;
    std::vector<uint8_t> hooked_vectors;  // pointed into the program's block
    std::vector<uint8_t> unmasked_irqs;   // 0-15, cleared in the controller masks
    std::vector<uint16_t> ems_pages;      // one EMS handle each
};

// Loads the program and leaves it resident; WARDEN, when present, records
// it. Returns its prefix segment.
uint16_t install_resident(EmulatedMachine& machine, const ResidentProgram& program,
                          std::string_view command_tail = {});

// STAKE: the machine's state kept in its own resident block.
uint16_t place_memory_stake(EmulatedMachine& machine, std::string_view name);
// FSTAKE: the state written to a file on the machine's disk, a small block left.
uint16_t place_file_stake(EmulatedMachine& machine, std::string_view file_name);
// A stake of the protected kind, which no removal goes past.
uint16_t place_protected_stake(EmulatedMachine& machine);
uint16_t install_warden(EmulatedMachine& machine);
// A block the command interpreter takes while it runs a batch file.
uint16_t allocate_batch_block(EmulatedMachine& machine, uint16_t paragraphs);

// The saved state record a stake made now would hold.
std::vector<uint8_t> saved_state_record(const EmulatedMachine& machine, uint16_t parent);

// The prefix segment of the first resident program with that name.
uint16_t resident_prefix(const EmulatedMachine& machine, std::string_view name);

}  // namespace dosmachine
