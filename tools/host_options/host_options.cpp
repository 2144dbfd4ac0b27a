/*
 * Scans the words from left to right and lets the first one that needs an answer settle the exit
 * code, so "--help --bad" prints the usage and returns 0.
 */
#include "tools/host_options/host_options.h"

#include <algorithm>
#include <iostream>

namespace host_options {

std::optional<int> answer(const Program& program, const std::vector<std::string>& words,
                          std::ostream& out, std::ostream& err) {
    for (const std::string& word : words) {
        // The program's own options are tested first, so a program that lists "--version" there
        // gets that word itself.
        if (!word.starts_with("--") || std::ranges::find(program.own_options, word) !=
                                               program.own_options.end()) {
            continue;
        }
        if (word == "--help") {
            out << program.usage;
            return 0;
        }
        if (word == "--version") {
            out << program.name << ' ' << program.version << '\n';
            return 0;
        }
        err << program.name << ": unknown option " << word << '\n' << program.usage;
        return 2;
    }
    return std::nullopt;
}

std::optional<int> answer(const Program& program, int argc, char** argv) {
    return answer(program, std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}

}  // namespace host_options
