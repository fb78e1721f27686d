// ldsub: composite linkage disequilibrium between multi-allelic loci in subdivided populations.
#include <csignal>
#include <memory>

#include "driver/run.h"

int main() {
    // A closed standard output is reported as a failed write, not as a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    static Workspace ws;
    return runProgram(ws);
}
