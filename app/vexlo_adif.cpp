// vexlo-adif LOG: the contacts of an operating log as ADIF on standard output,
// for logging programs.
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "operation/adif.h"

namespace {

// No option takes a value, so any option besides --help and --version is refused.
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

// gmtime_r keeps the result in UTC whatever the local time zone. The text is eight digits, a blank
// and six digits: 15 characters and the terminator, well within the buffer.
Text utc_timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d %H%M%S", &parts);
  return text;
}

// Sets log_text only on success. An empty log that opens still counts as read and gives an empty
// text.
bool read_log(const std::string& name, Text& log_text) {
  std::stringstream bytes;
  if (name == "-") {
    bytes << std::cin.rdbuf();
  } else {
    std::ifstream file(name, std::ios::binary);
    if (!file) return false;
    bytes << file.rdbuf();
  }
  log_text = bytes.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine line = read_command_line(
      adif_syntax, std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
  if (line.exit_code) return *line.exit_code;
  // Exactly one operand is there: read_command_line sets exit_code for any other number.
  const std::string& name = line.operands[0];
  Text log_text;
  // The whole log is read before the header goes out, so an unreadable log leaves standard output
  // empty.
  if (!read_log(name, log_text)) {
    std::cerr << "vexlo-adif: cannot read " << name << "\n";
    return 1;
  }
  std::cout << adif_header(utc_timestamp());
  for (const AdifContact& contact : contacts_in_log(log_text)) std::cout << adif_record(contact);
  return std::cout.good() ? 0 : 1;
}
