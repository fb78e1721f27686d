// ldsub: composite linkage disequilibrium between multi-allelic loci in subdivided populations.
#include <csignal>
#include <new>

#include "driver/run.h"
#include "textio/runerror.h"

int main() {
    // A closed standard output is reported as a failed write, not as a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        InteractiveRun run;
        return runProgram(run);
    } catch (const std::bad_alloc&) {
        runtimeError(RunError::heapOverflow, "no memory is left for the analysis");
    }
}
