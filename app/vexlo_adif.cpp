// vexlo-adif LOG: the contacts of an operating log as ADIF on standard output,
// for logging programs.
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "operation/adif.h"

namespace {

const char* const usage =
    "usage: vexlo-adif [--help] [--version] LOG\n"
    "Writes the contacts of the operating log LOG (normally ms_log; - reads standard input)\n"
    "as ADIF 3.1 records on standard output.\n";

Text utc_timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d %H%M%S", &parts);
  return text;
}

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
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::cout << usage;
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::cout << "vexlo-adif (Vexlo) 4.2e\n";
    return 0;
  }
  std::string name = argc == 2 ? argv[1] : "";
  if (argc != 2 || (name.size() > 1 && name[0] == '-')) {
    std::cerr << usage;
    return 2;
  }
  Text log_text;
  if (!read_log(name, log_text)) {
    std::cerr << "vexlo-adif: cannot read " << name << "\n";
    return 1;
  }
  std::cout << adif_header(utc_timestamp());
  for (const AdifContact& contact : contacts_in_log(log_text)) std::cout << adif_record(contact);
  return std::cout.good() ? 0 : 1;
}
