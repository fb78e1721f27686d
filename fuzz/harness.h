// What the in-process fuzz targets of the whole program share: the fuzzer's own paths made
// absolute, a scratch directory to work in, and one run of the program that may end by a
// failure (reported, as the program would) or by a trapped arithmetic fault.
#pragma once

#include <cfenv>
#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "textio/faults.h"
#include "textio/runerror.h"
#include "textio/textfile.h"

namespace harness {

inline std::string& scratchDir() {
    static std::string dir;
    return dir;
}

inline int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

inline void removeScratchDir() {
    if (!scratchDir().empty()) ::nftw(scratchDir().c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

inline std::string absoluteFrom(const std::string& cwd, const std::string& path) {
    return !path.empty() && path[0] != '/' ? cwd + "/" + path : path;
}

// The harness works in its scratch directory: the corpus, reproducer and artifact paths given
// relative to where the fuzzer was started are made absolute first, and the artifacts go there
// unless told otherwise.  Then the scratch directory (in LDSUB_FUZZ_SCRATCH, or else where the
// fuzzer was started), named `name`-XXXXXX, is made and entered; it goes when the fuzzer exits.
inline void enterScratchDir(int* argc, char*** argv, const char* name) {
    char cwdBuf[PATH_MAX];
    if (::getcwd(cwdBuf, sizeof cwdBuf) == nullptr) std::abort();
    const std::string cwd = cwdBuf;
    static std::vector<std::string> given;
    static std::vector<char*> pointers;
    bool artifactPrefix = false;
    for (int k = 0; k < *argc; ++k) {
        std::string a = (*argv)[k];
        if (k > 0 && !a.empty() && a[0] != '-') {
            a = absoluteFrom(cwd, a);
        } else {
            for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict=", "-merge_control_file="}) {
                const std::size_t n = std::strlen(flag);
                if (a.compare(0, n, flag) == 0) a = flag + absoluteFrom(cwd, a.substr(n));
            }
            if (a.rfind("-artifact_prefix=", 0) == 0) artifactPrefix = true;
        }
        given.push_back(a);
    }
    if (!artifactPrefix) given.push_back("-artifact_prefix=" + cwd + "/");
    for (std::string& a : given) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    *argc = static_cast<int>(given.size());
    *argv = pointers.data();

    const char* base = std::getenv("LDSUB_FUZZ_SCRATCH");
    const std::string pattern = absoluteFrom(cwd, base && *base ? base : cwd) + "/" + name + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr || ::chdir(buf.data()) != 0) std::abort();
    scratchDir() = buf.data();
    std::atexit(removeScratchDir);
}

// Runs fn() (the program, which reports its own failures) and returns its exit status.  A
// failure that escapes it gives its status; a fault the trap took gives the fault's code after
// the handler's report, the files the run left open closed and forgotten.
template <class Fn>
int runProgramOnce(Fn&& fn) {
    volatile int status = 0;
    sigjmp_buf faultReturn;
    if (const int fault = sigsetjmp(faultReturn, 1); fault == 0) {
        setFaultReturn(&faultReturn);
        try {
            status = fn();
        } catch (const RunFailure& failure) {
            status = failure.status();
        }
    } else {
        status = fault;
    }
    setFaultReturn(nullptr);
    fedisableexcept(FE_ALL_EXCEPT);
    std::feclearexcept(FE_ALL_EXCEPT);
    abandonOpenFiles();
    return status;
}

}  // namespace harness
