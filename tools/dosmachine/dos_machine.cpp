/*
 * Builds word, block and text access from the virtual peek and poke of DosMachine, so a back end
 * supplies just the single-byte calls. Words are stored low byte first, and writes reach the
 * machine one byte at a time in rising order.
 */
#include "tools/dosmachine/dos_machine.h"

namespace dosmachine {

uint16_t peek_word(const DosMachine& machine, uint16_t segment, uint16_t offset) {
    const uint16_t low = machine.peek(segment, offset);
    // The cast keeps the offset in 16 bits: a word at offset FFFFh takes its high byte from offset
    // 0 of the same segment.
    const uint16_t high = machine.peek(segment, static_cast<uint16_t>(offset + 1));
    return static_cast<uint16_t>(low | (high << 8));
}

void poke_word(DosMachine& machine, uint16_t segment, uint16_t offset, uint16_t value) {
    machine.poke(segment, offset, static_cast<uint8_t>(value & 0xFF));
    machine.poke(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

std::vector<uint8_t> peek_bytes(const DosMachine& machine, uint16_t segment, uint16_t offset,
                                std::size_t count) {
    std::vector<uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = machine.peek(segment, static_cast<uint16_t>(offset + i));
    }
    return bytes;
}

void poke_bytes(DosMachine& machine, uint16_t segment, uint16_t offset,
                std::span<const uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        machine.poke(segment, static_cast<uint16_t>(offset + i), bytes[i]);
    }
}

bool holds_text(const DosMachine& machine, uint16_t segment, uint16_t offset,
                std::string_view text) {
    // Stops at the first difference; an empty text matches anywhere.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (machine.peek(segment, static_cast<uint16_t>(offset + i)) !=
            static_cast<uint8_t>(text[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace dosmachine
