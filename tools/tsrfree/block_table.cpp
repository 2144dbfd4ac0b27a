/*
 * Turns the chain of DOS memory blocks into a table of segments and owners and picks the stake to
 * remove from it. read_block_table comes first and either returns the table in chain order or ends
 * the run; it relies on end_run not returning. search_blocks then goes through the table from its
 * end and returns the index of the highest block the stake owns.
 */
#include "tools/tsrfree/block_table.h"

#include <cctype>

#include "tools/dosmachine/resident_layouts.h"
#include "tools/tsrfree/messages.h"

namespace tsrfree {

namespace {

constexpr std::size_t table_capacity = 128;
constexpr std::size_t max_name_length = 127;

bool starts_block(const dosmachine::DosMachine& machine, uint16_t segment) {
    const uint8_t signature = machine.peek(segment, dosmachine::mcb::signature);
    return signature == dosmachine::mcb::not_last || signature == dosmachine::mcb::last;
}

void record(dosmachine::DosMachine& machine, BlockTable& table, uint16_t segment) {
    // The 128th block is still stored and the 129th ends the run, which also stops a chain that
    // runs in a circle.
    if (table.size() == table_capacity) {
        end_run(machine, {text::corrupted_chain});
    }
    table.push_back({segment, dosmachine::peek_word(machine, segment, dosmachine::mcb::owner)});
}

// The stake's name from the command tail of its prefix: blanks and tabs cut
// from both ends, upper case.
std::string stake_name(const dosmachine::DosMachine& machine, uint16_t prefix) {
    // A count byte comes first and the characters follow it. The cap keeps a damaged count from
    // reading on past 1 + 127 = 128 bytes.
    const std::size_t length = std::min<std::size_t>(
        machine.peek(prefix, stake_layout::name), max_name_length);
    std::string name;
    for (std::size_t i = 0; i < length; ++i) {
        name += static_cast<char>(
            std::toupper(machine.peek(prefix, static_cast<uint16_t>(stake_layout::name + 1 + i))));
    }
    const std::size_t first = name.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    // For "\t Spaced  \t" the first kept index is 2 and the last is 7, so 7 - 2 + 1 = 6 characters
    // remain: SPACED.
    return name.substr(first, name.find_last_not_of(" \t") - first + 1);
}

bool file_opens(dosmachine::DosMachine& machine, std::string_view name) {
    const auto handle = machine.dos_open_file(name);
    if (handle) {
        machine.dos_close_file(*handle);
    }
    return handle.has_value();
}

}  // namespace

uint16_t block_paragraphs(const dosmachine::DosMachine& machine, const Block& block) {
    return dosmachine::peek_word(machine, block.segment, dosmachine::mcb::size);
}

BlockTable read_block_table(dosmachine::DosMachine& machine) {
    const dosmachine::FarPointer lists = machine.dos_list_of_lists();
    uint16_t segment =
        dosmachine::peek_word(machine, lists.segment, static_cast<uint16_t>(lists.offset - 2));
    BlockTable table;
    for (;;) {
        const uint8_t signature = machine.peek(segment, dosmachine::mcb::signature);
        // The last-block mark counts once a block has been recorded; a chain that begins with it
        // falls through to the stop below.
        if (signature == dosmachine::mcb::last && !table.empty()) {
            record(machine, table, segment);
            return table;
        }
        if (signature != dosmachine::mcb::not_last) {
            end_run(machine, {text::corrupted_chain});
        }
        // The header takes one paragraph in front of the block's own: segment 0x1000 with size
        // 0x20 leads to 0x1021.
        const auto successor = static_cast<uint16_t>(
            segment + dosmachine::peek_word(machine, segment, dosmachine::mcb::size) + 1);
        if (starts_block(machine, successor)) {
            record(machine, table, segment);
            segment = successor;
        } else {
            // Until a sound block is found the start may be off: creep forward.
            segment = table.empty() ? static_cast<uint16_t>(segment + 1) : successor;
        }
    }
}

// requested_name must already be in upper case and without outer blanks, since it is compared
// unchanged with what stake_name returns. An empty one asks for the topmost unprotected memory
// stake.
std::optional<SearchResult> search_blocks(dosmachine::DosMachine& machine, const BlockTable& table,
                                          Signature signature, std::string_view requested_name) {
    const uint16_t own = machine.dos_current_psp();
    for (std::size_t i = table.size(); i-- > 0;) {
        const uint16_t prefix = table[i].owner;
        if (prefix == own) {
            continue;
        }
        if (dosmachine::holds_text(machine, prefix, stake_layout::kind_signature,
                                   stake_layout::protected_stake)) {
            return std::nullopt;
        }
        if (dosmachine::holds_text(machine, prefix, signature.offset, signature.text)) {
            std::string name = stake_name(machine, prefix);
            // A protected stake ("!" name) is taken only by its full name,
            // and no search goes past it.
            const bool is_protected = name.starts_with('!');
            // KEEP does not equal !KEEP, so that request falls through to the protected check and
            // ends the search.
            if (requested_name.empty() ? !is_protected : name == requested_name) {
                return SearchResult{i, StakeKind::memory, std::move(name)};
            }
            if (is_protected) {
                return std::nullopt;
            }
        } else if (dosmachine::holds_text(machine, prefix, stake_layout::kind_signature,
                                          stake_layout::file_stake)) {
            std::string name = stake_name(machine, prefix);
            // A different name or a file that does not open lets the search go on downwards. The
            // name is compared first, so unrelated files are not opened.
            if (!requested_name.empty() && name == requested_name && file_opens(machine, name)) {
                return SearchResult{i, StakeKind::file, std::move(name)};
            }
        }
    }
    return std::nullopt;
}

}  // namespace tsrfree
