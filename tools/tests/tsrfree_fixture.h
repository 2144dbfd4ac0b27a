// Running tsrfree on an emulated machine and reading the outcome.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/dosmachine/machine_builder.h"
#include "tools/tsrfree/tsrfree.h"

namespace tools_test {

struct RunResult {
    std::vector<std::string> lines;  // standard output, banner first
    std::string errors;              // standard error
    int exit_code = -1;
    uint16_t own_psp = 0;  // tsrfree's prefix while it ran
};

inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// after_load changes the machine once tsrfree is in memory, as a chain
// broken under a running program would be.
inline RunResult run_tsrfree(dosmachine::EmulatedMachine& machine,
                             std::vector<std::string> arguments,
                             const std::function<void(dosmachine::EmulatedMachine&)>& after_load = {}) {
    std::ostringstream out, err;
    if (!machine.start_program("TSRFREE", std::move(arguments), out, err)) {
        return {{}, "no memory for TSRFREE", -1, 0};
    }
    if (after_load) {
        after_load(machine);
    }
    const uint16_t own_psp = machine.state.current_psp;
    tsrfree::run_tsrfree(machine);
    return {split_lines(out.str()), err.str(), machine.exit_code ? *machine.exit_code : -1,
            own_psp};
}

// The lines after the banner.
inline std::vector<std::string> messages(const RunResult& result) {
    if (result.lines.empty()) {
        return {};
    }
    return {result.lines.begin() + 1, result.lines.end()};
}

// Names of the allocated blocks in chain order, a program's neighbouring
// blocks once.
inline std::vector<std::string> resident_names(const dosmachine::EmulatedMachine& machine) {
    std::vector<std::string> names;
    uint16_t previous_owner = 0;
    for (const dosmachine::BlockInfo& block : machine.blocks()) {
        if (block.owner != 0 && block.owner != previous_owner) {
            names.push_back(block.name);
        }
        previous_owner = block.owner;
    }
    return names;
}

inline std::vector<uint8_t> vector_table(const dosmachine::EmulatedMachine& machine) {
    return dosmachine::peek_bytes(machine, 0, 0, 1024);
}

inline dosmachine::FarPointer vector_of(const dosmachine::EmulatedMachine& machine, uint8_t vector) {
    return {dosmachine::peek_word(machine, 0, static_cast<uint16_t>(vector * 4 + 2)),
            dosmachine::peek_word(machine, 0, static_cast<uint16_t>(vector * 4))};
}

}  // namespace tools_test
