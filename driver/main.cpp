// ldsub: composite linkage disequilibrium between multi-allelic loci in subdivided populations.
// Without arguments it is the interactive program; with arguments, one of the command-line modes.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include "cli/commandline.h"
#include "driver/run.h"
#include "textio/failurereport.h"

namespace {

// A standard descriptor left closed by the caller would be taken by the first file opened, and
// messages meant for the console would be written into it: each closed one is opened on
// /dev/null.
void openClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    openClosedStandardDescriptors();
    // A closed standard output is reported as a failed write, not as a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    // Beyond a file size limit a write then fails with EFBIG, the disk write error (101), and the
    // command-line modes remove their unfinished outputs; the signal would kill the process and
    // leave them.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc > 1) {
        // The command-line modes allocate and free blocks of megabytes phase after phase: kept
        // in the heap instead of mapped anew each time, a freed block is reused without the page
        // faults of fresh memory.  Not under a limit of the address space (ulimit -v): the heaps of
        // the threads then take that space in steps of 64 MB, and a run with many threads would
        // find none left, where blocks mapped to their size still fit.
        struct rlimit space {};
        if (::getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY) mallopt(M_MMAP_THRESHOLD, 64 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
        return runReported("", [&] { return runCommandLine(argc, argv); });
    }
    InteractiveRun run;
    return runProgram(run);
}
