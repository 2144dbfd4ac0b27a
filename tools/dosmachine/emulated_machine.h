// An emulated real-mode DOS machine behind the DosMachine interface, with
// the bits of the DOS kernel and the EMS driver that loading programs and
// building test machines need.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/dosmachine/dos_machine.h"
#include "tools/dosmachine/machine_state.h"

namespace dosmachine {

// What a running program did, in order, so the interrupt flag's state
// around each write can be checked. Consecutive memory writes merge.
struct MachineEvent {
    enum class Kind { interrupts_off, interrupts_on, memory_write, port_write };
    Kind kind;
    uint32_t address;  // linear address, or the port
    uint32_t length;   // bytes written, or the value sent to the port
    bool operator==(const MachineEvent&) const = default;
};

struct BlockInfo {
    uint16_t segment;  // of the control block
    uint16_t owner;
    uint16_t paragraphs;
    std::string name;
};

// A control block chain that cannot be followed to its last block: one
// that breaks, loops or runs past the end of memory. The emulated DOS
// cannot go on, so the host reports it as its own failure.
struct BrokenChain : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Faults a test can inject at the device edge.
struct InjectedFaults {
    std::set<uint16_t> refused_frees;  // data segments DOS will not free
    bool ems_unresponsive = false;
    std::set<uint16_t> ems_refused_handles;
};

class EmulatedMachine final : public DosMachine {
public:
    MachineState state;
    std::filesystem::path disk;  // folder holding the machine's files; empty: no disk
    InjectedFaults faults;
    std::vector<MachineEvent> events;  // of the current or last program run
    std::optional<uint8_t> exit_code;  // of the last program run

    // DOS EXEC of a program of the given size in paragraphs: an environment
    // block and a program block, both owned by the new prefix, which becomes
    // the current one. Returns the prefix segment, or nullopt when memory is
    // short.
    std::optional<uint16_t> load_process(std::string_view name, uint16_t paragraphs,
                                         std::string_view command_tail);
    // DOS function 31h as a TSR ends: its memory stays, its parent runs again.
    void keep_resident();
    // Loads a program that will run against this machine through the interface.
    bool start_program(std::string_view name, std::vector<std::string> arguments,
                       std::ostream& out, std::ostream& err);

    // DOS function 48h, first fit; returns the data segment. Like every
    // walk of the chain here, throws BrokenChain on a broken chain.
    std::optional<uint16_t> allocate_memory(uint16_t paragraphs, uint16_t owner,
                                            std::string_view name);
    uint16_t first_block() const;
    // The control block chain as it stands, up to the last block; throws
    // BrokenChain when it cannot be followed that far.
    std::vector<BlockInfo> blocks() const;
    // The blocks up to the last or up to where the chain breaks; `broken`
    // then holds how it breaks, as BrokenChain would say it.
    std::vector<BlockInfo> readable_blocks(std::string& broken) const;
    // Where a DOS file name lives on the host; nullopt without a disk or for
    // a name that would leave it.
    std::optional<std::filesystem::path> disk_path(std::string_view dos_name) const;
    // EMS function 43h; returns the new handle.
    std::optional<uint16_t> ems_allocate(uint16_t pages);

    std::vector<std::string> arguments() const override;
    void print_line(std::string_view text) override;
    uint8_t peek(uint16_t segment, uint16_t offset) const override;
    void poke(uint16_t segment, uint16_t offset, uint8_t value) override;
    void port_out(uint16_t port, uint8_t value) override;
    void disable_interrupts() override;
    void enable_interrupts() override;
    FarPointer dos_list_of_lists() const override;
    uint16_t dos_current_psp() const override;
    bool dos_free_memory(uint16_t data_segment) override;
    std::optional<int> dos_open_file(std::string_view name) override;
    std::size_t dos_read_file(int handle, std::span<uint8_t> buffer) override;
    void dos_close_file(int handle) override;
    bool dos_delete_file(std::string_view name) override;
    void report_input_error(std::string_view file_name) override;
    void dos_terminate(uint8_t exit_code) override;
    std::optional<std::vector<EmsHandlePages>> ems_handle_pages() override;
    bool ems_deallocate(uint16_t handle) override;

private:
    struct OpenFile {
        std::vector<uint8_t> content;
        std::size_t position = 0;
    };

    void record(MachineEvent::Kind kind, uint32_t address, uint32_t length);

    bool running_ = false;
    std::vector<std::string> arguments_;
    std::ostream* out_ = nullptr;
    std::ostream* err_ = nullptr;
    std::map<int, OpenFile> open_files_;
    int next_handle_ = 5;  // 0-4 are the standard devices
};

}  // namespace dosmachine
