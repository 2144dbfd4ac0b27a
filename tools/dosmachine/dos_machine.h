// The real-mode DOS machine as the two utilities see it: absolute memory,
// I/O ports, the interrupt flag, the DOS and EMS services they call, and
// termination. Program logic talks to this interface only, so a real DOS
// back end can stand in for the emulated one without touching it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dosmachine {

struct FarPointer {
    uint16_t segment;
    uint16_t offset;
};

struct EmsHandlePages {
    uint16_t handle;
    uint16_t pages;
};

// Where vectors 22h-24h (terminate, Ctrl-Break, critical error) sit in the
// vector table at 0000:0000.
inline constexpr uint16_t exit_vectors = 0x22 * 4;

// Offsets inside a program segment prefix.
namespace psp {
inline constexpr uint16_t top_of_memory = 0x02;
inline constexpr uint16_t saved_vectors = 0x0A;  // vectors 22h-24h, restored at exit
inline constexpr uint16_t saved_vector_bytes = 12;
inline constexpr uint16_t parent = 0x16;
inline constexpr uint16_t environment = 0x2C;
inline constexpr uint16_t command_tail = 0x80;
}  // namespace psp

// The device name an expanded-memory driver answers to when opened.
inline constexpr std::string_view ems_device_name = "EMMXXXX0";

// The BIOS data area at segment 0040h.
namespace bios {
inline constexpr uint16_t data_segment = 0x0040;
inline constexpr uint16_t keyboard_head = 0x1A;
inline constexpr uint16_t keyboard_tail = 0x1C;
inline constexpr uint16_t keyboard_first_slot = 0x1E;  // 16 word slots
inline constexpr uint16_t keyboard_last_slot = 0x3C;
inline constexpr uint16_t area_a8 = 0xA8;
inline constexpr uint16_t area_f0 = 0xF0;
}  // namespace bios

// The interrupt-controller mask ports, master and slave.
struct MaskPorts {
    uint16_t master;
    uint16_t slave;
};
inline constexpr MaskPorts ibm_mask_ports{0x21, 0xA1};
inline constexpr MaskPorts nec_mask_ports{0x02, 0x0A};

// Bytes of a memory control block.
namespace mcb {
inline constexpr uint16_t signature = 0;
inline constexpr uint16_t owner = 1;
inline constexpr uint16_t size = 3;
inline constexpr uint16_t name = 8;
inline constexpr uint8_t not_last = 'M';
inline constexpr uint8_t last = 'Z';
}  // namespace mcb

class DosMachine {
public:
    virtual ~DosMachine() = default;

    // The command-line words after the program's name.
    virtual std::vector<std::string> arguments() const = 0;
    // One line on standard output.
    virtual void print_line(std::string_view text) = 0;

    virtual uint8_t peek(uint16_t segment, uint16_t offset) const = 0;
    virtual void poke(uint16_t segment, uint16_t offset, uint8_t value) = 0;
    virtual void port_out(uint16_t port, uint8_t value) = 0;
    virtual void disable_interrupts() = 0;
    virtual void enable_interrupts() = 0;

    // DOS function 52h: the list of lists; the word before it holds the
    // segment of the first memory control block.
    virtual FarPointer dos_list_of_lists() const = 0;
    // DOS function 62h: this program's prefix segment.
    virtual uint16_t dos_current_psp() const = 0;
    // DOS function 49h, given the block's data segment; false when refused.
    virtual bool dos_free_memory(uint16_t data_segment) = 0;
    // DOS functions 3Dh, 3Fh, 3Eh and 41h. Device names open like files.
    virtual std::optional<int> dos_open_file(std::string_view name) = 0;
    virtual std::size_t dos_read_file(int handle, std::span<uint8_t> buffer) = 0;
    virtual void dos_close_file(int handle) = 0;
    virtual bool dos_delete_file(std::string_view name) = 0;
    // The host runtime's report of a file that could not be read in full.
    virtual void report_input_error(std::string_view file_name) = 0;
    // DOS function 4Ch. The caller returns straight after it.
    virtual void dos_terminate(uint8_t exit_code) = 0;

    // EMS function 4Dh: every open handle with its page count; nullopt when
    // the driver reports an error.
    virtual std::optional<std::vector<EmsHandlePages>> ems_handle_pages() = 0;
    // EMS function 45h; false when the driver refuses.
    virtual bool ems_deallocate(uint16_t handle) = 0;
};

// Multi-byte access built on peek and poke. Offsets wrap inside the segment
// as real-mode addressing does.
uint16_t peek_word(const DosMachine& machine, uint16_t segment, uint16_t offset);
void poke_word(DosMachine& machine, uint16_t segment, uint16_t offset, uint16_t value);
std::vector<uint8_t> peek_bytes(const DosMachine& machine, uint16_t segment, uint16_t offset,
                                std::size_t count);
void poke_bytes(DosMachine& machine, uint16_t segment, uint16_t offset,
                std::span<const uint8_t> bytes);
bool holds_text(const DosMachine& machine, uint16_t segment, uint16_t offset,
                std::string_view text);

}  // namespace dosmachine
