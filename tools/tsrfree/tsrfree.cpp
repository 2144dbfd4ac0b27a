/*
 * Carries out the removal as one fixed sequence in remove_above_stake: find the stake, flag the
 * blocks to go, read the saved state, restore vectors and masks, then free DOS memory and EMS
 * handles. The to_free flags in the block table are the shared state: flag_blocks sets them, and
 * the WARDEN update and free_blocks act on them. Vectors go back before memory is freed, so that
 * interrupts stop reaching the removed programs first. Early ends travel as RunEnded to
 * run_tsrfree, which terminates the program.
 */
#include "tools/tsrfree/tsrfree.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string>

#include "tools/dosmachine/resident_layouts.h"
#include "tools/tsrfree/block_table.h"
#include "tools/tsrfree/messages.h"
#include "tools/tsrfree/options.h"
#include "tools/tsrfree/saved_state.h"

namespace tsrfree {

namespace {

using dosmachine::DosMachine;

constexpr Signature memory_stake{stake_layout::memory_stake_signature, stake_layout::memory_stake};
constexpr Signature warden{warden_layout::signature, warden_layout::signature_text};
constexpr std::size_t warden_list_capacity = 1024;
constexpr std::size_t ems_handle_capacity = 32;

using dosmachine::MaskPorts;
using namespace dosmachine::bios;

struct Trapped {
    bool any = false;
    uint32_t bytes = 0;
};

std::string upper_case(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string hex4(uint16_t value) {
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04X", value);
    return digits;
}

// Counts through up_to itself. Sizes are in 16-byte paragraphs and the sum needs 32 bits: one
// block of 1000h paragraphs is already 65536 bytes.
uint32_t flagged_bytes(const DosMachine& machine, const BlockTable& table, std::size_t up_to) {
    uint32_t bytes = 0;
    for (std::size_t i = 0; i <= up_to; ++i) {
        if (table[i].to_free) {
            bytes += uint32_t{block_paragraphs(machine, table[i])} * 16;
        }
    }
    return bytes;
}

// Which blocks go. The command interpreter's blocks above the stake stay
// while its batch file runs, and trap the freed memory below them.
Trapped flag_blocks(DosMachine& machine, BlockTable& table, std::size_t stake_index,
                    bool keep_stake) {
    const uint16_t own = machine.dos_current_psp();
    const uint16_t stake_owner = table[stake_index].owner;
    // Takes the owner of the second block in the chain as the command interpreter, so the table
    // must have at least two entries.
    const uint16_t command_interpreter = table[1].owner;
    Trapped trapped;
    for (std::size_t i = 0; i < table.size(); ++i) {
        Block& block = table[i];
        if (i < stake_index) {
            // Below the stake the owner decides, since a program's environment can lie lower than
            // its prefix. With stake owner 1200h, a block owned by 1200h or 1500h goes and one
            // owned by 0F00h stays; keep_stake spares 1200h as well. Free blocks, owner 0, are not
            // flagged here.
            block.to_free = block.owner != own &&
                            (keep_stake ? block.owner > stake_owner : block.owner >= stake_owner);
        } else if (block.owner == command_interpreter) {
            machine.print_line(text::batch_file_1);
            machine.print_line(text::batch_file_2);
            machine.print_line("");
            trapped.any = true;
            // Works because the loop runs up the chain: the flags below this block are already
            // set, and this one gets none.
            trapped.bytes += flagged_bytes(machine, table, i);
        } else {
            block.to_free = block.owner != own && !(keep_stake && block.owner == stake_owner);
        }
    }
    return trapped;
}

// WARDEN's record list, when WARDEN stays; read before anything changes so a
// list too long for the table stops the run while the machine is untouched.
std::optional<std::vector<uint8_t>> warden_records(DosMachine& machine, const BlockTable& table,
                                                    const std::optional<SearchResult>& found) {
    if (!found || table[found->index].to_free) {
        return std::nullopt;
    }
    const uint16_t prefix = table[found->index].owner;
    const uint16_t length = dosmachine::peek_word(machine, prefix, warden_layout::list_length);
    if (length > warden_list_capacity) {
        end_run(machine, {text::corrupted_chain});
    }
    return dosmachine::peek_bytes(machine, prefix, warden_layout::records, length);
}

// Runs before restore, so a record with an unknown type never reaches the vector table or the
// ports. An NEC stake only prints its line and goes on.
void check_machine_type(DosMachine& machine, const SavedState& saved) {
    if (saved.machine_type == nec_machine) {
        machine.print_line(text::nec_machine);
    } else if (saved.machine_type != ibm_machine) {
        end_run(machine, {text::unknown_machine, text::reboot});
    }
}

void restore(DosMachine& machine, const SavedState& saved) {
    const uint16_t own = machine.dos_current_psp();
    // With interrupts on, one could arrive while the table is half written and jump through a
    // mixed vector.
    machine.disable_interrupts();
    // Must come before the copy into our prefix at the end, which reads the table back; otherwise
    // DOS would reinstate the old vectors on exit.
    dosmachine::poke_bytes(machine, 0, 0, saved.vectors);
    MaskPorts ports = dosmachine::nec_mask_ports;
    if (saved.machine_type == ibm_machine) {
        dosmachine::poke_bytes(machine, data_segment, area_a8, saved.bios_a8);
        dosmachine::poke_bytes(machine, data_segment, area_f0, saved.bios_f0);
        ports = dosmachine::ibm_mask_ports;
    }
    machine.port_out(ports.slave, saved.slave_mask);
    machine.port_out(ports.master, saved.master_mask);
    dosmachine::poke_word(machine, own, dosmachine::psp::parent, saved.parent);
    machine.enable_interrupts();
    // DOS puts these back from our prefix when we end.
    dosmachine::poke_bytes(machine, own, dosmachine::psp::saved_vectors,
                           dosmachine::peek_bytes(machine, 0, dosmachine::exit_vectors,
                                                  dosmachine::psp::saved_vector_bytes));
}

// False also for a prefix that owns no block in the table, so the records of a program already
// gone are dropped.
bool owns_staying_block(const BlockTable& table, uint16_t prefix) {
    return std::any_of(table.begin(), table.end(),
                       [prefix](const Block& b) { return b.owner == prefix && !b.to_free; });
}

// Drops the record groups of the programs removed; records before the first
// group belong to no program and stay.
std::vector<uint8_t> kept_records(const std::vector<uint8_t>& records, const BlockTable& table) {
    const auto word_at = [&](std::size_t at) {
        return static_cast<uint16_t>(records[at] | records[at + 1] << 8);
    };
    std::vector<uint8_t> kept;
    bool keeping = true;
    for (std::size_t at = 0; at < records.size(); at += warden_layout::record_bytes) {
        const std::size_t end = std::min(at + warden_layout::record_bytes, records.size());
        // A last piece shorter than a record is never taken for a group start; it stays or goes
        // with the group before it.
        if (end - at == warden_layout::record_bytes && word_at(at) == warden_layout::group_start) {
            // The word after the marker is the program's prefix segment; the answer holds for each
            // record until the next group start.
            keeping = owns_staying_block(table, word_at(at + 2));
        }
        if (keeping) {
            kept.insert(kept.end(), records.begin() + static_cast<std::ptrdiff_t>(at),
                        records.begin() + static_cast<std::ptrdiff_t>(end));
        }
    }
    return kept;
}

// Needs restore to have run, because the vector copy is taken from the live table. Filtering can
// only shorten the list, so it fits where the old one stood.
void update_warden(DosMachine& machine, uint16_t prefix, const std::vector<uint8_t>& records,
                   const BlockTable& table) {
    const std::vector<uint8_t> kept = kept_records(records, table);
    dosmachine::poke_bytes(machine, prefix, warden_layout::records, kept);
    dosmachine::poke_word(machine, prefix, warden_layout::list_length,
                          static_cast<uint16_t>(kept.size()));
    dosmachine::poke_bytes(machine, prefix, warden_layout::vector_copy,
                           dosmachine::peek_bytes(machine, 0, 0, warden_layout::vector_copy_bytes));
}

void free_blocks(DosMachine& machine, const BlockTable& table) {
    for (const Block& block : table) {
        // The control block takes one paragraph and DOS wants the segment after it: block 1234h is
        // freed as 1235h. The name hides the BIOS data_segment within this loop.
        const auto data_segment = static_cast<uint16_t>(block.segment + 1);
        if (block.to_free && !machine.dos_free_memory(data_segment)) {
            end_run(machine, {std::string(text::cannot_release) + hex4(data_segment), text::reboot});
        }
    }
}

bool ems_driver_present(DosMachine& machine) {
    const auto handle = machine.dos_open_file(dosmachine::ems_device_name);
    if (handle) {
        machine.dos_close_file(*handle);
    }
    return handle.has_value();
}

// Frees the handles opened since the stake: with 0 and 1 saved and 0, 1 and 3 in use, only 3 goes.
// A missing driver, no answer or too many handles leaves EMS alone and lets the run finish; a
// failed deallocation ends it, since some handles may be gone by then.
void free_ems_handles(DosMachine& machine, const SavedState& saved) {
    if (!ems_driver_present(machine)) {
        return;
    }
    const auto current = machine.ems_handle_pages();
    if (!current) {
        machine.print_line(text::ems_not_responding);
        return;
    }
    if (current->size() > ems_handle_capacity) {
        machine.print_line(text::ems_over_capacity);
        return;
    }
    for (const dosmachine::EmsHandlePages& entry : *current) {
        const bool saved_before = std::find(saved.ems_handles.begin(), saved.ems_handles.end(),
                                            entry.handle) != saved.ems_handles.end();
        if (!saved_before && !machine.ems_deallocate(entry.handle)) {
            end_run(machine, {text::ems_failed, text::ems_reboot});
        }
    }
}

void report(DosMachine& machine, const std::string& stake_name, const Trapped& trapped) {
    machine.print_line(std::string(text::released) +
                       (stake_name.empty() ? "" : " (" + stake_name + ")"));
    if (trapped.any) {
        machine.print_line(std::to_string(trapped.bytes) + std::string(text::trapped_bytes));
    }
}

// Into the BIOS keyboard buffer, emptied first; what does not fit is dropped.
void stuff_keys(DosMachine& machine, std::string_view keys) {
    const uint16_t head = dosmachine::peek_word(machine, data_segment, keyboard_head);
    uint16_t tail = head;
    dosmachine::poke_word(machine, data_segment, keyboard_tail, tail);
    for (const char key : keys) {
        const auto next = tail == keyboard_last_slot ? keyboard_first_slot
                                                     : static_cast<uint16_t>(tail + 2);
        // One slot always stays empty, because tail equal to head means an empty buffer.
        if (next == head) {
            return;
        }
        // The character goes in the low byte with a zero scan code above it; the cast stops codes
        // over 7Fh from sign-extending into it.
        dosmachine::poke_word(machine, data_segment, tail, static_cast<uint8_t>(key));
        tail = next;
        dosmachine::poke_word(machine, data_segment, keyboard_tail, tail);
    }
}

uint8_t remove_above_stake(DosMachine& machine) {
    const Options options = parse_options(machine, machine.arguments());
    BlockTable table = read_block_table(machine);
    const std::string stake_name = upper_case(options.stake_name);
    const auto stake = search_blocks(machine, table, memory_stake, stake_name);
    if (!stake) {
        end_run(machine, {text::no_stake});
    }
    const auto warden_found = search_blocks(machine, table, warden, "");
    const Trapped trapped = flag_blocks(machine, table, stake->index, options.keep_stake);
    const auto records = warden_records(machine, table, warden_found);
    // Has to be read before free_blocks, since a memory stake's record lies in a block that may be
    // released there.
    const SavedState saved =
        read_saved_state(machine, *stake, table[stake->index].owner, options.keep_stake);
    check_machine_type(machine, saved);
    restore(machine, saved);
    if (records) {
        update_warden(machine, table[warden_found->index].owner, *records, table);
    }
    free_blocks(machine, table);
    if (options.use_ems) {
        free_ems_handles(machine, saved);
    }
    report(machine, stake_name, trapped);
    // The IBM keyboard buffer addresses mean nothing on a PC-9800.
    if (!options.keys.empty() && saved.machine_type == ibm_machine) {
        stuff_keys(machine, options.keys);
    }
    // Trapped memory gives exit code 1, the same as a run ended early.
    return trapped.any ? 1 : 0;
}

}  // namespace

void run_tsrfree(DosMachine& machine) {
    machine.print_line(text::banner);
    // Stays 1 when RunEnded is thrown, as the assignment below is then skipped.
    uint8_t exit_code = 1;
    try {
        exit_code = remove_above_stake(machine);
    } catch (const RunEnded&) {
    }
    // Straight to DOS: nothing of ours may rewrite the vectors on the way out.
    machine.dos_terminate(exit_code);
}

}  // namespace tsrfree
