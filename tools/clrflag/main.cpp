#include "tools/clrflag/clrflag.h"
#include "tools/dosmachine/host_run.h"

int main(int argc, char** argv) {
    return dosmachine::run_hosted("CLRFLAG", argc, argv, clrflag::run_clrflag);
}
