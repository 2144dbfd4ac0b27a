// Everything a machine image holds: the memory, the DOS pointers, the
// interrupt-controller ports and the EMS driver's handle table.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "tools/dosmachine/dos_machine.h"

namespace dosmachine {

// Stakes record which of the two machine families they were made on.
enum class MachineKind : uint8_t { ibm = 'I', nec = 'N' };

struct PortWrite {
    uint16_t port;
    uint8_t value;
};

struct EmsState {
    bool installed = false;
    uint16_t total_pages = 0;
    std::vector<EmsHandlePages> handles;  // in handle order
};

inline constexpr uint32_t memory_size = 1u << 20;

struct MachineState {
    MachineKind kind = MachineKind::ibm;
    std::vector<uint8_t> memory = std::vector<uint8_t>(memory_size);
    FarPointer list_of_lists{};
    uint16_t current_psp = 0;
    std::map<uint16_t, uint8_t> port_values;
    std::vector<PortWrite> port_log;  // every write a program made, oldest first
    EmsState ems;
};

// Real-mode address arithmetic: 1 MiB, wrapping as on an 8086.
inline uint32_t linear_address(uint16_t segment, uint16_t offset) {
    return ((uint32_t{segment} << 4) + offset) & (memory_size - 1);
}

}  // namespace dosmachine
