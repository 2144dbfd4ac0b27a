/*
 * Lets host_options::answer look at the command line first and, if that yields an exit code,
 * returns it without calling run_hosted. Otherwise run_hosted gets run_clrflag as a callable, and
 * its result becomes the exit code.
 */
#include "tools/clrflag/clrflag.h"
#include "tools/dosmachine/host_run.h"
#include "tools/host_options/host_options.h"

namespace {

const host_options::Program clrflag_program{
    "clrflag", VEXLO_VERSION,
    "usage: clrflag\n"
    "Writes 0 to the byte at 0000:053F of the emulated DOS machine and exits with 0.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "VEXLO_DOS_IMAGE=FILE runs on the machine image FILE and writes it back.\n"
    "See man clrflag.\n"};

}  // namespace

int main(int argc, char** argv) {
    if (const auto exit_code = host_options::answer(clrflag_program, argc, argv)) {
        return *exit_code;
    }
    return dosmachine::run_hosted("CLRFLAG", argc, argv, clrflag::run_clrflag);
}
