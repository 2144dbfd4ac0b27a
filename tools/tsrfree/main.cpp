#include "tools/dosmachine/host_run.h"
#include "tools/tsrfree/tsrfree.h"

int main(int argc, char** argv) {
    return dosmachine::run_hosted("TSRFREE", argc, argv, tsrfree::run_tsrfree);
}
