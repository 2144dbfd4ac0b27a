/*
 * Builds machines for tests by writing memory, ports and EMS state as a boot and a series of
 * resident programs would leave them. new_machine lays down the vectors, BIOS data and block chain
 * and then loads COMMAND; the install and place functions add resident programs through
 * install_resident, in the order they are called. That order shows in the result: an installed
 * warden gets a group for each program installed after it, while earlier ones stay out of its
 * list. Memory and file stakes keep a saved_state_record of the machine as it stood before they
 * were loaded.
 */
#include "tools/dosmachine/machine_builder.h"

#include <fstream>
#include <stdexcept>

#include "tools/dosmachine/resident_layouts.h"

namespace dosmachine {

namespace {

using namespace bios;
constexpr uint16_t keyboard_buffer_start = 0x80;  // where the BIOS keeps the buffer's bounds
constexpr uint16_t keyboard_buffer_end = 0x82;
// The end bound is exclusive: slots are two bytes wide, so it lies one slot past the last.
constexpr uint16_t keyboard_buffer_limit = keyboard_last_slot + 2;

constexpr uint16_t bios_code_segment = 0xF000;
constexpr uint16_t dos_code_segment = 0x0070;
constexpr FarPointer list_of_lists{0x0100, 0x0026};
constexpr uint16_t dos_block = 0x0200;
constexpr uint16_t dos_block_paragraphs = 0x01FF;
constexpr uint16_t dos_owner = 0x0008;
constexpr uint16_t command_paragraphs = 0x00A0;
constexpr uint16_t small_stake_paragraphs = 0x0010;
constexpr uint16_t warden_paragraphs = 0x00F0;  // its area runs to A20h + 1024 bytes
constexpr uint16_t program_entry = 0x0100;

MaskPorts mask_ports(MachineKind kind) {
    return kind == MachineKind::nec ? nec_mask_ports : ibm_mask_ports;
}

// A vector is four bytes in segment 0, offset word first: vector 21h has its offset at 84h and its
// segment at 86h.
void set_vector(EmulatedMachine& machine, uint8_t vector, FarPointer target) {
    poke_word(machine, 0, static_cast<uint16_t>(vector * 4), target.offset);
    poke_word(machine, 0, static_cast<uint16_t>(vector * 4 + 2), target.segment);
}

void poke_text(EmulatedMachine& machine, uint16_t segment, uint16_t offset,
               std::string_view text) {
    poke_bytes(machine, segment, offset,
               {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

void set_boot_vectors(EmulatedMachine& machine) {
    for (unsigned vector = 0; vector < 256; ++vector) {
        const bool dos_vector = vector >= 0x20 && vector < 0x30;
        // Each vector gets its own address, so a test can tell any two apart: 10h points to
        // F000:1100 and 21h to 0070:1210. The highest offset, 1FF0h for vector FFh, still fits in
        // a word.
        set_vector(machine, static_cast<uint8_t>(vector),
                   {dos_vector ? dos_code_segment : bios_code_segment,
                    static_cast<uint16_t>(0x1000 + vector * 0x10)});
    }
}

void set_bios_data(EmulatedMachine& machine) {
    // Head and tail on the same slot mean an empty keyboard buffer.
    poke_word(machine, data_segment, keyboard_head, keyboard_first_slot);
    poke_word(machine, data_segment, keyboard_tail, keyboard_first_slot);
    poke_word(machine, data_segment, keyboard_buffer_start, keyboard_first_slot);
    poke_word(machine, data_segment, keyboard_buffer_end, keyboard_buffer_limit);
    const uint8_t video_save_pointer[] = {0x4C, 0x21, 0x00, 0xC0, 0, 0, 0, 0};
    poke_bytes(machine, data_segment, area_a8, video_save_pointer);
}

void set_boot_chain(EmulatedMachine& machine) {
    machine.state.list_of_lists = list_of_lists;
    // DOS keeps the segment of the first control block in the word just below the list of lists,
    // so chain walks start from here.
    poke_word(machine, list_of_lists.segment, list_of_lists.offset - 2, dos_block);
    machine.poke(dos_block, mcb::signature, mcb::not_last);
    poke_word(machine, dos_block, mcb::owner, dos_owner);
    poke_word(machine, dos_block, mcb::size, dos_block_paragraphs);
    poke_text(machine, dos_block, mcb::name, "SD");
    // A control block takes one paragraph in front of its data, so the next one sits at segment +
    // size + 1: 0200h + 01FFh + 1 = 0400h. Changing either DOS constant moves this block along
    // with it.
    const auto free_block = static_cast<uint16_t>(dos_block + dos_block_paragraphs + 1);
    machine.poke(free_block, mcb::signature, mcb::last);
    // Owner 0 marks the block as free. It spans the rest of conventional memory, and later loads
    // and allocations are carved from it, so the chain must stand before the first load_process.
    poke_word(machine, free_block, mcb::owner, 0);
    poke_word(machine, free_block, mcb::size,
              static_cast<uint16_t>(top_of_conventional_memory - free_block - 1));
}

std::optional<uint16_t> warden_prefix(const EmulatedMachine& machine) {
    for (const BlockInfo& block : machine.blocks()) {
        // A program's own block is owned by the segment right after its control block. The
        // environment block has the same owner but lies elsewhere, so this test leaves it out.
        if (block.owner == block.segment + 1 &&
            holds_text(machine, block.owner, warden_layout::signature,
                       warden_layout::signature_text)) {
            return block.owner;
        }
    }
    return std::nullopt;
}

// WARDEN's group for a new program: its prefix, then one record per vector
// it took over with the vector's former value.
void warden_track(EmulatedMachine& machine, uint16_t warden, uint16_t prefix,
                  const ResidentProgram& program,
                  const std::vector<uint8_t>& vectors_before) {
    // The list length counts bytes, not records, so it serves directly as the offset at which the
    // next record goes.
    uint16_t length = peek_word(machine, warden, warden_layout::list_length);
    auto add_record = [&](uint16_t first, uint16_t second, uint16_t third, uint16_t fourth) {
        const auto at = static_cast<uint16_t>(warden_layout::records + length);
        poke_word(machine, warden, at, first);
        poke_word(machine, warden, at + 2, second);
        poke_word(machine, warden, at + 4, third);
        poke_word(machine, warden, at + 6, fourth);
        length = static_cast<uint16_t>(length + warden_layout::record_bytes);
    };
    add_record(warden_layout::group_start, prefix, program.paragraphs, 0);
    for (const uint8_t vector : program.hooked_vectors) {
        // Picks the old vector out of the byte copy, low byte first: for vector 21h, bytes 84h and
        // 85h give the offset, 86h and 87h the segment.
        const std::size_t at = vector * 4u;
        add_record(vector, 0, static_cast<uint16_t>(vectors_before[at] | vectors_before[at + 1] << 8),
                   static_cast<uint16_t>(vectors_before[at + 2] | vectors_before[at + 3] << 8));
    }
    poke_word(machine, warden, warden_layout::list_length, length);
    // The copy is renewed after every tracked program, so it already includes the hooks that
    // program set.
    poke_bytes(machine, warden, warden_layout::vector_copy,
               peek_bytes(machine, 0, 0, warden_layout::vector_copy_bytes));
}

}  // namespace

EmulatedMachine new_machine(MachineKind kind, uint16_t ems_pages) {
    EmulatedMachine machine;
    machine.state.kind = kind;
    set_boot_vectors(machine);
    set_bios_data(machine);
    const MaskPorts ports = mask_ports(kind);
    machine.state.port_values[ports.master] = 0xB8;
    machine.state.port_values[ports.slave] = 0x9D;
    set_boot_chain(machine);
    // COMMAND is not made resident, so it remains the current program and becomes the parent of
    // whatever is loaded next.
    const auto command = machine.load_process("COMMAND", command_paragraphs, "");
    // The primary command interpreter is its own parent.
    poke_word(machine, *command, psp::parent, *command);
    if (ems_pages > 0) {
        // Handle 0 exists from the start and holds no pages. With ems_pages at 0 the EMS state
        // keeps its defaults.
        machine.state.ems = {true, ems_pages, {{0, 0}}};
    }
    return machine;
}

uint16_t install_resident(EmulatedMachine& machine, const ResidentProgram& program,
                          std::string_view command_tail) {
    // Looked up before loading, so that a warden being installed cannot find itself and be tracked
    // in its own list.
    const auto warden = warden_prefix(machine);
    const auto prefix = machine.load_process(program.name, program.paragraphs, command_tail);
    if (!prefix) {
        throw std::runtime_error("no memory left for " + program.name);
    }
    // Must be copied before the loop below overwrites the table, because warden_track reads the
    // former vectors from it.
    const std::vector<uint8_t> vectors_before = peek_bytes(machine, 0, 0, 1024);
    for (std::size_t i = 0; i < program.hooked_vectors.size(); ++i) {
        // Handlers are spaced 10h bytes apart from the program's entry: the third hooked vector
        // points to prefix:0120.
        set_vector(machine, program.hooked_vectors[i],
                   {*prefix, static_cast<uint16_t>(program_entry + i * 0x10)});
    }
    const MaskPorts ports = mask_ports(machine.state.kind);
    for (const uint8_t irq : program.unmasked_irqs) {
        uint8_t& mask = machine.state.port_values[irq < 8 ? ports.master : ports.slave];
        // A set bit blocks its IRQ, so unmasking clears it. IRQ 12 goes to the slave as bit 4,
        // which turns the boot value 9Dh into 8Dh.
        mask = static_cast<uint8_t>(mask & ~(1u << (irq % 8)));
    }
    // Each entry becomes a separate EMS handle, even when two entries ask for the same number of
    // pages.
    for (const uint16_t pages : program.ems_pages) {
        if (!machine.ems_allocate(pages)) {
            throw std::runtime_error("no EMS pages left for " + program.name);
        }
    }
    if (warden) {
        warden_track(machine, *warden, *prefix, program, vectors_before);
    }
    // Comes last because it makes the parent current again; the next program then loads as a
    // sibling, not as a child of this one.
    machine.keep_resident();
    return *prefix;
}

std::vector<uint8_t> saved_state_record(const EmulatedMachine& machine, uint16_t parent) {
    namespace saved = stake_layout::saved;
    const auto& handles = machine.state.ems.handles;
    // The size is fixed here, as put and put_word write in place and never grow the record. Each
    // EMS handle adds one entry after the fixed part, and bytes that nothing fills stay zero.
    std::vector<uint8_t> record(saved::fixed_bytes + saved::ems_entry_bytes * handles.size());
    auto put = [&](std::size_t at, const std::vector<uint8_t>& bytes) {
        std::copy(bytes.begin(), bytes.end(), record.begin() + static_cast<std::ptrdiff_t>(at));
    };
    auto put_word = [&](std::size_t at, uint16_t value) {
        record[at] = static_cast<uint8_t>(value & 0xFF);
        record[at + 1] = static_cast<uint8_t>(value >> 8);
    };
    put(saved::vectors, peek_bytes(machine, 0, 0, saved::vector_bytes));
    put(saved::bios_a8, peek_bytes(machine, data_segment, area_a8, saved::bios_a8_bytes));
    put(saved::bios_f0, peek_bytes(machine, data_segment, area_f0, saved::bios_f0_bytes));
    put_word(saved::parent, parent);
    record[saved::machine_type] = static_cast<uint8_t>(machine.state.kind);
    const MaskPorts ports = mask_ports(machine.state.kind);
    const auto port_value = [&](uint16_t port) {
        const auto found = machine.state.port_values.find(port);
        // A port that was never written is saved as 0. The lookup uses find because the machine is
        // const and must not gain an entry.
        return found == machine.state.port_values.end() ? uint8_t{0} : found->second;
    };
    record[saved::slave_mask] = port_value(ports.slave);
    record[saved::master_mask] = port_value(ports.master);
    put_word(saved::ems_count, static_cast<uint16_t>(handles.size()));
    for (std::size_t i = 0; i < handles.size(); ++i) {
        put_word(saved::fixed_bytes + i * saved::ems_entry_bytes, handles[i].handle);
        put_word(saved::fixed_bytes + i * saved::ems_entry_bytes + 2, handles[i].pages);
    }
    return record;
}

uint16_t place_memory_stake(EmulatedMachine& machine, std::string_view name) {
    const std::vector<uint8_t> record = saved_state_record(machine, machine.state.current_psp);
    // The record is built first because its size decides how much memory to ask for. Its offset
    // counts from the prefix, and the sum is rounded up to whole paragraphs: 1000 bytes give 1015
    // / 16 = 63.
    const auto paragraphs = static_cast<uint16_t>((stake_layout::record + record.size() + 15) / 16);
    // The tail starts with a space, as DOS passes it when a name follows the command.
    const uint16_t prefix =
        install_resident(machine, {"STAKE", paragraphs, {}, {}, {}}, " " + std::string(name));
    poke_text(machine, prefix, stake_layout::memory_stake_signature, stake_layout::memory_stake);
    poke_bytes(machine, prefix, stake_layout::record, record);
    return prefix;
}

uint16_t place_file_stake(EmulatedMachine& machine, std::string_view file_name) {
    const auto path = machine.disk_path(file_name);
    if (!path) {
        throw std::runtime_error("no disk for the stake file " + std::string(file_name));
    }
    const std::vector<uint8_t> record = saved_state_record(machine, machine.state.current_psp);
    std::ofstream file(*path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(record.data()),
               static_cast<std::streamsize>(record.size()));
    // A failed open also leaves the stream in error, so this one test covers opening and writing.
    // It runs before the install, so a failure leaves no stake in memory.
    if (!file) {
        throw std::runtime_error("cannot write " + path->string());
    }
    const uint16_t prefix = install_resident(
        machine, {"FSTAKE", small_stake_paragraphs, {}, {}, {}}, " " + std::string(file_name));
    poke_text(machine, prefix, stake_layout::kind_signature, stake_layout::file_stake);
    return prefix;
}

// Leaves only a signature in memory, with no saved state there or on disk.
uint16_t place_protected_stake(EmulatedMachine& machine) {
    const uint16_t prefix = install_resident(machine, {"STAKE", small_stake_paragraphs, {}, {}, {}});
    poke_text(machine, prefix, stake_layout::kind_signature, stake_layout::protected_stake);
    return prefix;
}

uint16_t install_warden(EmulatedMachine& machine) {
    // The signature goes in as the command tail, and warden_prefix later recognises the program by
    // that text.
    const uint16_t prefix = install_resident(
        machine, {"WARDEN", warden_paragraphs, {}, {}, {}}, warden_layout::signature_text);
    poke_word(machine, prefix, warden_layout::list_length, 0);
    // The starting copy of the table, taken before any tracked program hooks a vector.
    poke_bytes(machine, prefix, warden_layout::vector_copy,
               peek_bytes(machine, 0, 0, warden_layout::vector_copy_bytes));
    return prefix;
}

uint16_t allocate_batch_block(EmulatedMachine& machine, uint16_t paragraphs) {
    // The second block in the chain follows the DOS block and was taken by loading COMMAND, so its
    // owner is COMMAND's prefix. This holds for machines that began with new_machine; at() throws
    // if the chain is shorter.
    const uint16_t command = machine.blocks().at(1).owner;
    const auto segment = machine.allocate_memory(paragraphs, command, "COMMAND");
    if (!segment) {
        throw std::runtime_error("no memory left for a batch block");
    }
    return *segment;
}

uint16_t resident_prefix(const EmulatedMachine& machine, std::string_view name) {
    for (const BlockInfo& block : machine.blocks()) {
        // Blocks a program merely owns, such as its environment or a batch block, fail the first
        // test even under the same name. When two programs share a name, as two stakes may, the
        // one lower in memory is returned.
        if (block.owner == block.segment + 1 && block.name == name) {
            return block.owner;
        }
    }
    throw std::runtime_error("no resident program " + std::string(name));
}

}  // namespace dosmachine
