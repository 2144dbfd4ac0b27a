// The command lines of vexlo and vexlo_script, in the way of the GNU and
// Hamlib tools: --help and --version answer on standard output and end the
// run with 0; an unknown option, a missing value or a wrong number of
// operands is the usage on standard error and exit code 2.
#pragma once

#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct CommandLineSyntax {
  std::string program;
  std::string usage;                        // the whole text --help prints
  std::vector<std::string> valued_options;  // "--station": takes the next word or =VALUE
  std::size_t operands = 0;                 // exactly this many
  bool more_operands = false;               // or more
};

struct CommandLine {
  std::optional<int> exit_code;  // set: the run ends here with this code
  std::map<std::string, std::string> values;
  std::vector<std::string> operands;
};

// "-" alone is an operand; "--" ends the options.
CommandLine read_command_line(const CommandLineSyntax& syntax,
                              const std::vector<std::string>& words, std::ostream& out,
                              std::ostream& err);

// An option's value that is a decimal number and nothing else.
std::optional<double> option_number(const std::string& text);

// The operand's bytes: the named file, or standard input for "-". False when
// the file cannot be read.
bool read_operand_file(const std::string& name, std::string& bytes);
