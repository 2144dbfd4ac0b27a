// vexlo_script SCRIPT: runs the program in the current folder on the
// simulated clock and a headless console, fed by the script's commands.
#include <iostream>
#include <string>

#include "app/command_line.h"
#include "console/headless_host.h"
#include "radio/scripted_radio.h"
#include "shell/shell.h"

namespace {

// Reads the script named by the single operand, builds a host from it and runs the whole program
// against that host. The program's own exit code is passed on, while an unreadable script or an
// exception ends with 2.
const CommandLineSyntax script_syntax{
    "vexlo_script",
    "usage: vexlo_script SCRIPT   (use - to read the script from standard input)\n"
    "Runs vexlo in the current folder on a simulated clock and a headless console,\n"
    "fed by the script's commands (key, type, click, wait, screen, png, trace ...).\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit code: the program's (0 normal end, 1 ended by the error trap), 2 a bad script.\n"
    "See man vexlo_script.\n",
    {},
    1};

}  // namespace

int main(int argc, char** argv) {
  const CommandLine line = read_command_line(
      script_syntax, std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
  // The operand below exists only if the command line was accepted.
  if (line.exit_code) return *line.exit_code;
  const std::string& script_name = line.operands[0];
  std::string script;
  if (!read_operand_file(script_name, script)) {
    std::cerr << "vexlo_script: cannot read " << script_name << "\n";
    return 2;
  }
  try {
    // The host must be in place before run_program, which is given none and so works on the one
    // set here.
    set_host(make_script_host(script));
    int exit_code = run_program();
    // Runs after the program has ended but inside the try, so a failure here also replaces the
    // program's exit code with 2.
    finish_script(host());
    return exit_code;
  } catch (const std::exception& failure) {
    std::cerr << "vexlo_script: " << failure.what() << "\n";
    return 2;
  }
}
