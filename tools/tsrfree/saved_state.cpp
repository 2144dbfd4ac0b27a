/*
 * Builds a SavedState from a stake's record, which is a fixed part followed by a list of EMS
 * entries whose count stands in the fixed part. Both sources are therefore read in two steps,
 * fixed part first, and the bytes then go to parse. The record starts at stake_layout::record in a
 * memory stake's prefix segment, but at the first byte of a file.
 */
#include "tools/tsrfree/saved_state.h"

#include "tools/dosmachine/resident_layouts.h"
#include "tools/tsrfree/messages.h"

namespace tsrfree {

namespace {

namespace saved = stake_layout::saved;

using Bytes = std::vector<uint8_t>;

// Low byte first, as the 8086 stores words: bytes 34 12 give 1234h.
uint16_t word_at(const Bytes& bytes, std::size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

Bytes slice(const Bytes& bytes, std::size_t at, std::size_t count) {
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(at);
    return Bytes(begin, begin + static_cast<std::ptrdiff_t>(count));
}

uint16_t ems_count(const Bytes& fixed) { return word_at(fixed, saved::ems_count); }

SavedState parse(const Bytes& fixed, const Bytes& ems_entries) {
    SavedState state;
    state.vectors = slice(fixed, saved::vectors, saved::vector_bytes);
    state.bios_a8 = slice(fixed, saved::bios_a8, saved::bios_a8_bytes);
    state.bios_f0 = slice(fixed, saved::bios_f0, saved::bios_f0_bytes);
    state.parent = word_at(fixed, saved::parent);
    state.machine_type = fixed[saved::machine_type];
    state.slave_mask = fixed[saved::slave_mask];
    state.master_mask = fixed[saved::master_mask];
    // Keeps the first word of each entry, the handle, and steps over the rest. The loop needs a
    // length that is a multiple of the entry size, which both readers ensure.
    for (std::size_t at = 0; at < ems_entries.size(); at += saved::ems_entry_bytes) {
        state.ems_handles.push_back(word_at(ems_entries, at));
    }
    return state;
}

SavedState read_in_place(const dosmachine::DosMachine& machine, uint16_t prefix) {
    const Bytes fixed = dosmachine::peek_bytes(machine, prefix, stake_layout::record, saved::fixed_bytes);
    const auto entries_at = static_cast<uint16_t>(stake_layout::record + saved::fixed_bytes);
    return parse(fixed, dosmachine::peek_bytes(machine, prefix, entries_at,
                                               saved::ems_entry_bytes * ems_count(fixed)));
}

Bytes read_exactly(dosmachine::DosMachine& machine, int handle, std::size_t count,
                   std::string_view file_name) {
    Bytes bytes(count);
    // A short read means a truncated record. The handle is closed first because the throw leaves
    // the function for good.
    if (machine.dos_read_file(handle, bytes) != count) {
        machine.dos_close_file(handle);
        machine.report_input_error(file_name);
        throw RunEnded{};
    }
    return bytes;
}

SavedState read_from_file(dosmachine::DosMachine& machine, const std::string& file_name,
                          bool keep_stake) {
    const auto handle = machine.dos_open_file(file_name);
    if (!handle) {
        machine.report_input_error(file_name);
        throw RunEnded{};
    }
    const Bytes fixed = read_exactly(machine, *handle, saved::fixed_bytes, file_name);
    const Bytes entries =
        read_exactly(machine, *handle, saved::ems_entry_bytes * ems_count(fixed), file_name);
    machine.dos_close_file(*handle);
    // Deletion waits until both reads have succeeded, so a file that turns out too short stays on
    // disk.
    if (!keep_stake) {
        machine.dos_delete_file(file_name);
    }
    return parse(fixed, entries);
}

}  // namespace

SavedState read_saved_state(dosmachine::DosMachine& machine, const SearchResult& stake,
                            uint16_t stake_prefix, bool keep_stake) {
    return stake.kind == StakeKind::file ? read_from_file(machine, stake.name, keep_stake)
                                         : read_in_place(machine, stake_prefix);
}

}  // namespace tsrfree
