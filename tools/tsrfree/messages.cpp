/*
 * Prints the closing lines in order, then throws RunEnded, which run_tsrfree catches.
 */
#include "tools/tsrfree/messages.h"

namespace tsrfree {

void end_run(dosmachine::DosMachine& machine, std::initializer_list<std::string_view> lines) {
    for (const std::string_view line : lines) {
        machine.print_line(line);
    }
    throw RunEnded{};
}

}  // namespace tsrfree
