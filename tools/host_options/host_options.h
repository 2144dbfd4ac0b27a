// The host's own options of the utilities, read before their DOS command
// line: a word starting with "--" belongs to the host unless the program
// names it as one of its own. --help shows the
// usage and --version the version on standard output (exit 0); any other
// is the usage on standard error and exit 2, as the GNU tools answer.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace host_options {

struct Program {
    const char* name;     // as installed, "tsrfree"
    const char* version;
    const char* usage;    // the whole text --help prints
    std::vector<std::string> own_options = {};  // "--" words the program reads itself
};

// The exit code when the host's options end the run here, else nullopt.
std::optional<int> answer(const Program& program, const std::vector<std::string>& words,
                          std::ostream& out, std::ostream& err);

// The same for main's arguments, on standard output and standard error.
std::optional<int> answer(const Program& program, int argc, char** argv);

}  // namespace host_options
