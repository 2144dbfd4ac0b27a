// The DOS memory blocks in chain order, and the searches over them for a
// stake and for WARDEN.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/dosmachine/dos_machine.h"

namespace tsrfree {

struct Block {
    uint16_t segment;  // of the memory control block
    uint16_t owner;    // prefix segment; 0 = free
    bool to_free = false;
};

using BlockTable = std::vector<Block>;  // [0] is the first block of the chain

// Walks the chain from DOS's first block; ends the run with the
// corrupted-chain message when it breaks or outgrows the table.
BlockTable read_block_table(dosmachine::DosMachine& machine);

uint16_t block_paragraphs(const dosmachine::DosMachine& machine, const Block& block);

struct Signature {
    uint16_t offset;
    std::string_view text;
};

enum class StakeKind { memory, file };

struct SearchResult {
    std::size_t index;  // into the block table
    StakeKind kind;
    std::string name;  // trimmed, upper case; for a file stake its file
};

// From the top of the table down: the first block whose owner's prefix holds
// the signature and matches the requested name (upper case, empty for none),
// or a file stake of that name whose file opens. A protected stake on the way
// ends the search without a result.
std::optional<SearchResult> search_blocks(dosmachine::DosMachine& machine, const BlockTable& table,
                                          Signature signature, std::string_view requested_name);

}  // namespace tsrfree
