// vexlo-adif LOG: the contacts of an operating log as ADIF on standard output,
// for logging programs.
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "operation/adif.h"

namespace {

// No option takes a value and exactly one operand is needed, so main can use operands[0] unchecked
// once exit_code is unset.
const CommandLineSyntax adif_syntax{
    "vexlo-adif",
    "usage: vexlo-adif LOG\n"
    "Writes the contacts of the operating log LOG (normally ms_log; - reads standard input)\n"
    "as ADIF 3.1 records on standard output.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit code: 0 done, 1 the log cannot be read, 2 a bad command line.\n",
    {},
    1};

// Date and time of the moment of the run, joined by one space, for the header.
Text utc_timestamp() {
  DateTime now = date_time_at(static_cast<double>(std::time(nullptr)));
  return compact_text(now.date) + " " + compact_text(now.time);
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine line = read_command_line(
      adif_syntax, std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
  if (line.exit_code) return *line.exit_code;
  const std::string& name = line.operands[0];
  Text log_text;
  // The log is read whole before the header goes out, so an unreadable log leaves standard output
  // empty.
  if (!read_operand_file(name, log_text)) {
    std::cerr << "vexlo-adif: cannot read " << name << "\n";
    return 1;
  }
  std::cout << adif_header(utc_timestamp());
  for (const AdifContact& contact : contacts_in_log(log_text)) std::cout << adif_record(contact);
  // A write error the stream has recorded by now, such as a closed output, turns into exit code 1.
  return std::cout.good() ? 0 : 1;
}
