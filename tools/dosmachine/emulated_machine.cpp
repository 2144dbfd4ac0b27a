/*
 * Plays the DOS kernel, the EMS driver and the ports over a MachineState. Memory control blocks
 * lie in the emulated memory itself, so a program's pokes can damage the chain, and each step
 * along it is checked before it is used. start_program loads a process and switches on the
 * recording of events; pokes, port writes and interrupt switches are then recorded until
 * dos_terminate gives back the vectors and memory and switches it off. The kernel's own changes go
 * through the raw helpers and leave no events.
 */
#include "tools/dosmachine/emulated_machine.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace dosmachine {

namespace {

constexpr uint16_t environment_paragraphs = 0x10;
constexpr uint16_t program_paragraphs = 0x0400;  // 16 KiB is plenty for either utility
constexpr uint16_t psp_bytes = 0x100;
constexpr uint16_t psp_paragraphs = psp_bytes / 16;
// The length byte, 126 characters and the CR fill the 128 bytes from 80h to FFh, the upper half of
// the prefix.
constexpr std::size_t command_tail_capacity = 126;  // plus the length byte and CR
constexpr uint16_t last_ems_handle = 254;
constexpr uint32_t memory_paragraphs = memory_size / 16;

std::string upper_case(std::string_view text) {
    std::string upper(text);
    // The lambda takes unsigned char because toupper is undefined for negative values, which a
    // plain char above 7Fh may have.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}

// Raw memory, as the DOS kernel itself touches it: not recorded as a
// program's writes.

uint16_t raw_word(const MachineState& state, uint16_t segment, uint16_t offset) {
    return static_cast<uint16_t>(state.memory[linear_address(segment, offset)] |
                                 state.memory[linear_address(segment, offset + 1)] << 8);
}

void set_raw_word(MachineState& state, uint16_t segment, uint16_t offset, uint16_t value) {
    state.memory[linear_address(segment, offset)] = static_cast<uint8_t>(value & 0xFF);
    state.memory[linear_address(segment, offset + 1)] = static_cast<uint8_t>(value >> 8);
}

uint8_t& raw_byte(MachineState& state, uint16_t segment, uint16_t offset) {
    return state.memory[linear_address(segment, offset)];
}

uint8_t signature_at(const MachineState& state, uint16_t segment) {
    return state.memory[linear_address(segment, mcb::signature)];
}

// Looks at the signature byte alone; whether the size makes sense is for check_block to decide.
bool is_block(const MachineState& state, uint16_t segment) {
    const uint8_t signature = signature_at(state, segment);
    return signature == mcb::not_last || signature == mcb::last;
}

std::string hex4(uint16_t value) {
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04X", value);
    return digits;
}

// What a walk does at a segment that holds no control block.
enum class AtMissingBlock { fail, stop };

// A block a walk may stand on: a control block lying wholly inside memory,
// with room above it for its successor unless it is the last. Each block
// then lies above the one before it, so every walk ends; a block running
// past the end would wrap its successor round to lower memory and the walk
// would loop for ever.
bool check_block(const MachineState& state, uint16_t segment, AtMissingBlock at_missing) {
    if (!is_block(state, segment)) {
        // The lenient mode covers a missing signature and nothing else; a block that runs too far
        // throws in both modes.
        if (at_missing == AtMissingBlock::stop) {
            return false;
        }
        throw BrokenChain("the memory block chain is broken: no control block at " +
                          hex4(segment));
    }
    // The first paragraph past the block, where the 1 stands for the control block itself: 9000h
    // with size 0FFFh ends at A000h. The sum is taken in 32 bits because F000h + 2000h + 1 =
    // 11001h would turn into 1001h in 16.
    const uint32_t end = uint32_t{segment} + raw_word(state, segment, mcb::size) + 1;
    if (signature_at(state, segment) == mcb::last) {
        // The last block may end exactly at the end of memory, while any other needs at least one
        // more paragraph for its successor, hence > here and >= below.
        if (end > memory_paragraphs) {
            throw BrokenChain(
                "the memory block chain runs past the end of memory: the last block, at " +
                hex4(segment) + ", ends above FFFF:000F");
        }
    } else if (end >= memory_paragraphs) {
        throw BrokenChain("the memory block chain loops: the block at " + hex4(segment) +
                          " leads back to " + hex4(static_cast<uint16_t>(end)));
    }
    return true;
}

uint16_t first_segment(const MachineState& state) {
    return raw_word(state, state.list_of_lists.segment,
                    static_cast<uint16_t>(state.list_of_lists.offset - 2));
}

// Every walk of the chain takes its steps through these two.
std::optional<uint16_t> chain_start(const MachineState& state, AtMissingBlock at_missing) {
    const uint16_t first = first_segment(state);
    return check_block(state, first, at_missing) ? std::optional(first) : std::nullopt;
}

// Gives the segment of the next control block, or nullopt after the last. The segment passed in
// must have been through check_block already, as its signature and size are used here unchecked.
std::optional<uint16_t> chain_next(const MachineState& state, uint16_t segment,
                                   AtMissingBlock at_missing) {
    if (signature_at(state, segment) == mcb::last) {
        return std::nullopt;
    }
    const auto next = static_cast<uint16_t>(segment + raw_word(state, segment, mcb::size) + 1);
    return check_block(state, next, at_missing) ? std::optional(next) : std::nullopt;
}

// DOS joins runs of free blocks when it searches them for an allocation.
void merge_free_successors(MachineState& state, uint16_t segment) {
    // The search starts from the same segment each time, because that block has just grown and now
    // has a new successor. The caller has to make sure the block at segment is itself free.
    for (auto next = chain_next(state, segment, AtMissingBlock::fail);
         next && raw_word(state, *next, mcb::owner) == 0;
         next = chain_next(state, segment, AtMissingBlock::fail)) {
        // If the absorbed block was the last, this one becomes the last, and chain_next then ends
        // the loop.
        raw_byte(state, segment, mcb::signature) = raw_byte(state, *next, mcb::signature);
        // The absorbed control block turns into usable memory as well: sizes 10h and 20h join to
        // 31h.
        set_raw_word(state, segment, mcb::size,
                     static_cast<uint16_t>(raw_word(state, segment, mcb::size) +
                                           raw_word(state, *next, mcb::size) + 1));
    }
}

// Longer names are cut to eight characters and shorter ones filled up with zeros. A name of
// exactly eight has no terminator, so readers must stop by count.
void set_block_name(MachineState& state, uint16_t segment, std::string_view name) {
    for (uint16_t i = 0; i < 8; ++i) {
        raw_byte(state, segment, static_cast<uint16_t>(mcb::name + i)) =
            i < name.size() ? static_cast<uint8_t>(name[i]) : 0;
    }
}

}  // namespace

uint16_t EmulatedMachine::first_block() const { return first_segment(state); }

// First fit: takes the lowest free block that is large enough and returns its data segment, one
// above the control block. The owner must not be 0, or the block would still count as free. A
// broken chain throws, while nullopt means that no block was large enough.
std::optional<uint16_t> EmulatedMachine::allocate_memory(uint16_t paragraphs, uint16_t owner,
                                                         std::string_view name) {
    for (auto at = chain_start(state, AtMissingBlock::fail); at;
         at = chain_next(state, *at, AtMissingBlock::fail)) {
        const uint16_t block = *at;
        if (raw_word(state, block, mcb::owner) == 0) {
            // Joined before the size is tested, so neighbouring free blocks can serve a request
            // that none could alone. The join stays even if the result is too small.
            merge_free_successors(state, block);
            const uint16_t size = raw_word(state, block, mcb::size);
            if (size >= paragraphs) {
                // The remainder pays one paragraph for its own control block. Taking 10h from a
                // free block at 2000h of size 100h leaves one at 2011h of size EFh and returns
                // 2001h. An excess of one paragraph leaves a free block of size 0.
                if (size > paragraphs) {
                    const uint16_t rest = static_cast<uint16_t>(block + paragraphs + 1);
                    // Copied before this block's signature is overwritten below; if it was the
                    // last block, the remainder must now end the chain.
                    raw_byte(state, rest, mcb::signature) = raw_byte(state, block, mcb::signature);
                    set_raw_word(state, rest, mcb::owner, 0);
                    set_raw_word(state, rest, mcb::size,
                                 static_cast<uint16_t>(size - paragraphs - 1));
                    set_block_name(state, rest, "");
                    raw_byte(state, block, mcb::signature) = mcb::not_last;
                    set_raw_word(state, block, mcb::size, paragraphs);
                }
                set_raw_word(state, block, mcb::owner, owner);
                set_block_name(state, block, name);
                return static_cast<uint16_t>(block + 1);
            }
        }
    }
    return std::nullopt;
}

std::vector<BlockInfo> EmulatedMachine::blocks() const {
    std::string broken;
    // The strict form of readable_blocks: a damaged chain throws instead of giving a partial list.
    std::vector<BlockInfo> chain = readable_blocks(broken);
    if (!broken.empty()) {
        throw BrokenChain(broken);
    }
    return chain;
}

// Collects blocks until the chain ends or breaks, and in the second case returns those found with
// the reason in broken. On success broken is left untouched, so callers pass in an empty string.
std::vector<BlockInfo> EmulatedMachine::readable_blocks(std::string& broken) const {
    std::vector<BlockInfo> chain;
    try {
        for (auto at = chain_start(state, AtMissingBlock::fail); at;
             at = chain_next(state, *at, AtMissingBlock::fail)) {
            const uint16_t block = *at;
            std::string name;
            for (uint16_t i = 0; i < 8; ++i) {
                const char c =
                    static_cast<char>(peek(block, static_cast<uint16_t>(mcb::name + i)));
                if (c == 0) {
                    break;
                }
                name += c;
            }
            chain.push_back({block, raw_word(state, block, mcb::owner),
                             raw_word(state, block, mcb::size), name});
        }
    } catch (const BrokenChain& failure) {
        broken = failure.what();
    }
    return chain;
}

// Builds a process as DOS does: an environment block, then a block that starts with the program
// segment prefix, which becomes the current one. Returns the prefix segment, or nullopt when
// either block does not fit.
std::optional<uint16_t> EmulatedMachine::load_process(std::string_view name, uint16_t paragraphs,
                                                      std::string_view command_tail) {
    // The block holds at least the prefix itself.
    paragraphs = std::max(paragraphs, psp_paragraphs);
    // Any value but 0 keeps the environment block from being handed out again by the second
    // allocation.
    constexpr uint16_t claimed = 0xFFFF;  // until the prefix segment is known
    const auto environment = allocate_memory(environment_paragraphs, claimed, name);
    if (!environment) {
        return std::nullopt;
    }
    const auto prefix = allocate_memory(paragraphs, claimed, name);
    if (!prefix) {
        // Gives the environment back, so a failed load keeps no memory. The control block lies one
        // paragraph below the data segment.
        set_raw_word(state, static_cast<uint16_t>(*environment - 1), mcb::owner, 0);
        return std::nullopt;
    }
    // Both blocks belong to the prefix segment, which is how dos_terminate finds them again.
    set_raw_word(state, static_cast<uint16_t>(*environment - 1), mcb::owner, *prefix);
    set_raw_word(state, static_cast<uint16_t>(*prefix - 1), mcb::owner, *prefix);

    const uint16_t p = *prefix;
    for (uint16_t i = 0; i < psp_bytes; ++i) {
        raw_byte(state, p, i) = 0;
    }
    raw_byte(state, p, 0) = 0xCD;  // INT 20h
    raw_byte(state, p, 1) = 0x20;
    // The first segment past the program's block.
    set_raw_word(state, p, psp::top_of_memory, static_cast<uint16_t>(p + paragraphs));
    // Three vectors of four bytes each are put aside here; dos_terminate copies them back.
    for (uint16_t i = 0; i < psp::saved_vector_bytes; ++i) {
        raw_byte(state, p, static_cast<uint16_t>(psp::saved_vectors + i)) =
            raw_byte(state, 0, static_cast<uint16_t>(exit_vectors + i));
    }
    // Must be read before current_psp is replaced at the end; this link leads back to the parent.
    set_raw_word(state, p, psp::parent, state.current_psp);
    set_raw_word(state, p, psp::environment, *environment);
    const std::string_view tail = command_tail.substr(0, command_tail_capacity);
    raw_byte(state, p, psp::command_tail) = static_cast<uint8_t>(tail.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
        raw_byte(state, p, static_cast<uint16_t>(psp::command_tail + 1 + i)) =
            static_cast<uint8_t>(tail[i]);
    }
    raw_byte(state, p, static_cast<uint16_t>(psp::command_tail + 1 + tail.size())) = '\r';
    state.current_psp = p;
    return p;
}

// Makes the parent current again but frees nothing and restores no vectors, so the program's
// blocks keep their owner and stay in memory.
void EmulatedMachine::keep_resident() {
    state.current_psp = raw_word(state, state.current_psp, psp::parent);
}

bool EmulatedMachine::start_program(std::string_view name, std::vector<std::string> arguments,
                                    std::ostream& out, std::ostream& err) {
    std::string tail;
    for (const std::string& argument : arguments) {
        // Each argument gets a blank in front, so "a" and "b" give a tail of " a b" that begins
        // with a blank, as DOS passes it.
        tail += ' ' + argument;
    }
    // Loading comes first: if it fails, the arguments, streams and events of the machine are still
    // as they were.
    if (!load_process(name, program_paragraphs, tail)) {
        return false;
    }
    arguments_ = std::move(arguments);
    // The streams are held by pointer and must live until dos_terminate drops them.
    out_ = &out;
    err_ = &err;
    events.clear();
    exit_code.reset();
    running_ = true;
    return true;
}

void EmulatedMachine::dos_terminate(uint8_t code) {
    // Kept because current_psp moves to the parent below, while the blocks to free are still those
    // owned by this prefix.
    const uint16_t own = state.current_psp;
    for (uint16_t i = 0; i < psp::saved_vector_bytes; ++i) {
        raw_byte(state, 0, static_cast<uint16_t>(exit_vectors + i)) =
            raw_byte(state, own, static_cast<uint16_t>(psp::saved_vectors + i));
    }
    state.current_psp = raw_word(state, own, psp::parent);
    // A program may have broken the chain under itself: DOS frees what it
    // can still reach (a chain that loops still throws).
    for (auto block = chain_start(state, AtMissingBlock::stop); block;
         block = chain_next(state, *block, AtMissingBlock::stop)) {
        if (raw_word(state, *block, mcb::owner) == own) {
            // Changing the owner during the walk is harmless to it, since chain_next goes by
            // signature and size.
            set_raw_word(state, *block, mcb::owner, 0);
        }
    }
    open_files_.clear();
    exit_code = code;
    running_ = false;
    out_ = nullptr;
    err_ = nullptr;
}

// --- the interface ---

std::vector<std::string> EmulatedMachine::arguments() const { return arguments_; }

void EmulatedMachine::print_line(std::string_view text) {
    // Without a running program there is no stream, and the line is dropped.
    if (out_) {
        *out_ << text << '\n' << std::flush;
    }
}

void EmulatedMachine::record(MachineEvent::Kind kind, uint32_t address, uint32_t length) {
    // Pokes that set up a machine before a program starts change memory but leave no events.
    if (!running_) {
        return;
    }
    // Writes to rising neighbouring addresses become one event: a poke_word at 0000:0084 first
    // records length 1, then stretches it to 2. Any other event in between starts a new one, which
    // keeps the order of writes and interrupt switches visible.
    if (kind == MachineEvent::Kind::memory_write && !events.empty()) {
        MachineEvent& last = events.back();
        if (last.kind == kind && last.address + last.length == address) {
            last.length += length;
            return;
        }
    }
    events.push_back({kind, address, length});
}

uint8_t EmulatedMachine::peek(uint16_t segment, uint16_t offset) const {
    return state.memory[linear_address(segment, offset)];
}

void EmulatedMachine::poke(uint16_t segment, uint16_t offset, uint8_t value) {
    const uint32_t address = linear_address(segment, offset);
    state.memory[address] = value;
    record(MachineEvent::Kind::memory_write, address, 1);
}

void EmulatedMachine::port_out(uint16_t port, uint8_t value) {
    // port_values keeps the latest value of a port, port_log every write in order.
    state.port_values[port] = value;
    state.port_log.push_back({port, value});
    // For a port write, the event's address holds the port and its length the value.
    record(MachineEvent::Kind::port_write, port, value);
}

void EmulatedMachine::disable_interrupts() {
    // The interrupt flag is not modelled as state; the event alone shows when it was switched.
    record(MachineEvent::Kind::interrupts_off, 0, 0);
}

void EmulatedMachine::enable_interrupts() {
    record(MachineEvent::Kind::interrupts_on, 0, 0);
}

FarPointer EmulatedMachine::dos_list_of_lists() const { return state.list_of_lists; }

uint16_t EmulatedMachine::dos_current_psp() const { return state.current_psp; }

bool EmulatedMachine::dos_free_memory(uint16_t data_segment) {
    const auto block = static_cast<uint16_t>(data_segment - 1);
    // The signature decides whether there is a block to free, and its owner is not compared.
    // faults lets a test or host make DOS refuse a given segment.
    if (!is_block(state, block) || faults.refused_frees.contains(data_segment)) {
        return false;
    }
    // Neighbouring free blocks are left apart; the next allocation joins them.
    set_raw_word(state, block, mcb::owner, 0);
    return true;
}

// Maps a DOS name to a host path below disk: "c:\tools\x.dat" becomes TOOLS/X.DAT there. Names are
// put in upper case, so on a host that tells case apart the files must be named that way. Without
// a disk there is no path.
std::optional<std::filesystem::path> EmulatedMachine::disk_path(std::string_view dos_name) const {
    if (disk.empty()) {
        return std::nullopt;
    }
    std::string name = upper_case(dos_name);
    if (name.size() >= 2 && name[1] == ':') {
        name.erase(0, 2);
    }
    std::replace(name.begin(), name.end(), '\\', '/');
    std::filesystem::path path = disk;
    for (const auto& part : std::filesystem::path(name).relative_path()) {
        // A step to the parent directory would lead out of disk, so such names are refused.
        if (part == ".." || part == ".") {
            return std::nullopt;
        }
        path /= part;
    }
    return path;
}

std::optional<int> EmulatedMachine::dos_open_file(std::string_view name) {
    OpenFile file;
    // With EMS installed the driver's device name opens as an empty file, without touching the
    // disk. Without EMS it is looked up like any other name.
    if (upper_case(name) != ems_device_name || !state.ems.installed) {
        const auto path = disk_path(name);
        if (!path || !std::filesystem::is_regular_file(*path)) {
            return std::nullopt;
        }
        std::ifstream in(*path, std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        // The whole file is read at opening, so later reads do not depend on the host file still
        // being there.
        file.content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const int handle = next_handle_++;
    open_files_[handle] = std::move(file);
    return handle;
}

std::size_t EmulatedMachine::dos_read_file(int handle, std::span<uint8_t> buffer) {
    const auto found = open_files_.find(handle);
    if (found == open_files_.end()) {
        // An unknown handle reads like the end of a file.
        return 0;
    }
    OpenFile& file = found->second;
    // position grows by count alone and so never passes the size; the subtraction cannot wrap.
    const std::size_t count = std::min(buffer.size(), file.content.size() - file.position);
    std::copy_n(file.content.begin() + static_cast<std::ptrdiff_t>(file.position), count,
                buffer.begin());
    file.position += count;
    return count;
}

void EmulatedMachine::dos_close_file(int handle) { open_files_.erase(handle); }

bool EmulatedMachine::dos_delete_file(std::string_view name) {
    const auto path = disk_path(name);
    std::error_code error;
    // The form of remove with an error code reports failure as false instead of throwing.
    return path && std::filesystem::remove(*path, error);
}

void EmulatedMachine::report_input_error(std::string_view file_name) {
    if (err_) {
        *err_ << "Disk read error on " << file_name << '\n' << std::flush;
    }
}

std::optional<std::vector<EmsHandlePages>> EmulatedMachine::ems_handle_pages() {
    if (!state.ems.installed || faults.ems_unresponsive) {
        // nullopt means no answer from the driver; a driver without open handles gives an empty
        // list.
        return std::nullopt;
    }
    return state.ems.handles;
}

bool EmulatedMachine::ems_deallocate(uint16_t handle) {
    auto& handles = state.ems.handles;
    const auto found = std::find_if(handles.begin(), handles.end(),
                                    [handle](const EmsHandlePages& h) { return h.handle == handle; });
    if (!state.ems.installed || found == handles.end() ||
        faults.ems_refused_handles.contains(handle)) {
        return false;
    }
    // Removing the entry also frees its pages, since ems_allocate adds up the pages in use from
    // this list.
    handles.erase(found);
    return true;
}

std::optional<uint16_t> EmulatedMachine::ems_allocate(uint16_t pages) {
    auto& handles = state.ems.handles;
    // Summed in unsigned, since the total of many 16-bit page counts may not fit in 16 bits.
    unsigned used = 0;
    for (const EmsHandlePages& h : handles) {
        used += h.pages;
    }
    if (!state.ems.installed || used + pages > state.ems.total_pages) {
        return std::nullopt;
    }
    // Takes the lowest free handle, relying on the list being sorted. With 1, 2 and 4 in use, the
    // search for 3 stops at 4, so 3 is free and is inserted right there, which keeps the order.
    for (uint16_t handle = 1; handle <= last_ems_handle; ++handle) {
        const auto place = std::find_if(handles.begin(), handles.end(),
                                        [handle](const EmsHandlePages& h) { return h.handle >= handle; });
        if (place == handles.end() || place->handle != handle) {
            handles.insert(place, {handle, pages});
            return handle;
        }
    }
    return std::nullopt;
}

}  // namespace dosmachine
