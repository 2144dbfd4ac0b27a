// vexlo_script SCRIPT: runs the program in the current folder on the
// simulated clock and a headless console, fed by the script's commands.
#include <fstream>
#include <iostream>
#include <sstream>

#include "console/headless_host.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: vexlo_script SCRIPT   (use - to read the script from standard input)\n";
    return 2;
  }
  std::stringstream script;
  if (std::string(argv[1]) == "-") {
    script << std::cin.rdbuf();
  } else {
    std::ifstream file(argv[1]);
    if (!file) {
      std::cerr << "vexlo_script: cannot read " << argv[1] << "\n";
      return 2;
    }
    script << file.rdbuf();
  }
  try {
    set_host(make_script_host(script.str()));
    int exit_code = run_program();
    finish_script(host());
    return exit_code;
  } catch (const std::exception& failure) {
    std::cerr << "vexlo_script: " << failure.what() << "\n";
    return 2;
  }
}
