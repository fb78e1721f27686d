// libFuzzer target: the whole program, in process, on arbitrary input file bytes and answers.
//
// Layout of a fuzz input: byte 0 chooses the yes/no answers and how they are typed; the bytes up
// to the first line feed (at most 40) are the answer to the significance question; the rest is the
// genotype input file.  File names are fixed by the harness so that nothing is written outside its
// scratch directory.  A run that ends with a run-time error or a refusal is a normal outcome; a
// crash, a sanitizer report, an arithmetic fault or a hang is a finding.
#include <cfenv>
#include <climits>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "driver/names.h"
#include "driver/run.h"
#include "fuzz/entrypoints.h"
#include "fuzz/harness.h"
#include "textio/textfile.h"

namespace {

std::string yesNo(bool yes, unsigned style) {
    static const char* const yesForms[] = {"y", "Y", "yes", "Yes"};
    static const char* const noForms[] = {"n", "", " y", "N"};
    return std::string(yes ? yesForms[style & 3] : noForms[style & 3]) + ((style & 4) ? "\r\n" : "\n");
}

void resetConsole() {
    TextFile& in = consoleIn();
    in.pos = in.fill = 0;
    in.buffer.clear();
    in.raw.clear();
    in.rawPos = in.rawFill = 0;
    in.rawDone = false;
    in.sourceDone = false;
    in.line = 1;
    in.lastWasCR = false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    harness::enterScratchDir(argc, argv, "ldsub-fuzz");
    int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    ::close(devnull);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    unsigned opts = data[0];
    std::size_t i = 1;
    std::string level;
    while (i < size && data[i] != '\n' && level.size() < 40) {
        char c = static_cast<char>(data[i++]);
        level.push_back(c == '\r' ? ' ' : c);
    }
    if (i < size && data[i] == '\n') ++i;
    std::string input(reinterpret_cast<const char*>(data + i), size - i);

    bool pairwise = opts & 1, pooled = opts & 2, ohta = opts & 4, freq = opts & 8;
    bool toStdout = opts & 128;  // reports on the standard output (here /dev/null)
    std::string answers = "";
    answers += yesNo(pairwise, opts >> 4);
    answers += yesNo(pooled, opts >> 5);
    if (pairwise || pooled) answers += level + "\n";
    answers += yesNo(ohta, opts >> 4);
    answers += yesNo(freq, opts >> 6);
    answers += "in\n";
    if (pairwise || pooled) answers += toStdout ? "\n" : "ld\n";
    if (freq) answers += toStdout ? "\n" : "fr\n";
    if (ohta) answers += "oh\n";

    // Every run starts in an empty directory: what it does cannot depend on the files an earlier
    // input left, and the files it writes are new ones (a file system may flush a file emptied and
    // rewritten when it is closed, which would dominate the time of a run).
    for (const char* name : {"in", "ld", "fr", "oh", "tempo"}) ::unlink(name);
    {
        int fd = ::open("in", O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) std::abort();
        if (::write(fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) std::abort();
        ::close(fd);
    }
    int p[2];
    if (::pipe(p) != 0) std::abort();
    if (::write(p[1], answers.data(), answers.size()) != static_cast<ssize_t>(answers.size())) std::abort();
    ::close(p[1]);
    ::dup2(p[0], 0);
    ::close(p[0]);
    resetConsole();

    InteractiveRun* run = new InteractiveRun;
    harness::runProgramOnce([&] { return runProgram(*run); });
    releaseScratchLock();
    delete run;
    return 0;
}
