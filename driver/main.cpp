// ldsub: composite linkage disequilibrium between multi-allelic loci in subdivided populations.
// Without arguments it is the interactive program; with arguments, one of the command-line modes.
#include <csignal>
#include <new>

#include "cli/commandline.h"
#include "driver/run.h"
#include "textio/runerror.h"

int main(int argc, char** argv) {
    // A closed standard output is reported as a failed write, not as a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        if (argc > 1) return runCommandLine(argc, argv);
        InteractiveRun run;
        return runProgram(run);
    } catch (const std::bad_alloc&) {
        runtimeError(RunError::heapOverflow, "no memory is left for the analysis");
    }
}
