/*
 * Starts the tool on the host: the usage record below serves the host options, and only when those
 * give no exit code does the run go on, with run_tsrfree handed over to run on the emulated
 * machine.
 */
#include "tools/dosmachine/host_run.h"
#include "tools/host_options/host_options.h"
#include "tools/tsrfree/tsrfree.h"

namespace {

// The limit given for /S has to agree with max_keys in options.cpp, which does the checking.
const host_options::Program tsrfree_program{
    "tsrfree", "2.9a",
    "usage: tsrfree [StakeName] [/E] [/K] [/S chars] [/?]\n"
    "Removes the memory-resident programs installed after a stake and restores the\n"
    "machine state the stake saved, on the emulated DOS machine.\n"
    "\n"
    "  /E         do not access EMS memory\n"
    "  /K         release memory, but keep the stake in place\n"
    "  /S chars   stuff the characters (fewer than 16) into the keyboard buffer\n"
    "  /?         the program's own help screen\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "VEXLO_DOS_IMAGE=FILE runs on the machine image FILE and writes it back;\n"
    "VEXLO_DOS_DISK=DIR is the machine's disk. See man tsrfree.\n"};

}  // namespace

int main(int argc, char** argv) {
    if (const auto exit_code = host_options::answer(tsrfree_program, argc, argv)) {
        return *exit_code;
    }
    return dosmachine::run_hosted("TSRFREE", argc, argv, tsrfree::run_tsrfree);
}
