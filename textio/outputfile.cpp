#include "textio/outputfile.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Temporary names of the outputs not yet committed, kept in fixed buffers so that they can be
// removed from a signal handler.
constexpr int kMaxOutputs = 32;
constexpr std::size_t kMaxPath = 4096;
char pending[kMaxOutputs][kMaxPath];
volatile sig_atomic_t pendingUsed[kMaxOutputs];

int remember(const std::string& temporary) {
    if (temporary.size() >= kMaxPath) return -1;
    for (int i = 0; i < kMaxOutputs; ++i)
        if (!pendingUsed[i]) {
            std::memcpy(pending[i], temporary.c_str(), temporary.size() + 1);
            pendingUsed[i] = 1;
            return i;
        }
    return -1;
}

void forget(int slot) {
    if (slot >= 0) pendingUsed[slot] = 0;
}

std::string directoryOf(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool sameFileOnDisk(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

void removeUncommittedOutputs() {
    for (int i = 0; i < kMaxOutputs; ++i)
        if (pendingUsed[i]) {
            ::unlink(pending[i]);
            pendingUsed[i] = 0;
        }
}

namespace {

// Removes the temporary files (unlink only: the names were stored when the files were created)
// and raises the signal again under its default action, so that the caller sees the usual
// death by the signal.  SA_RESETHAND restores that action on entry and SA_NODEFER lets the
// raised signal through at once.
void removeOutputsAndDie(int signal) {
    int saved = errno;
    removeUncommittedOutputs();
    errno = saved;
    ::raise(signal);
}

}  // namespace

void removeUncommittedOutputsOnSignals() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old;
        if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = removeOutputsAndDie;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
        ::sigaction(signal, &sa, nullptr);
    }
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    if (path_.empty()) {
        bindFile(file_, "");
        openWrite(file_);
        ioCheck();
        return;
    }
    // A name that cannot clash with another run's: the final name, a dot in front, the process
    // number and a counter.
    static int counter = 0;
    temporary_ = directoryOf(path_) + "/." + baseOf(path_) + ".tmp" + std::to_string(::getpid()) + "-" +
                 std::to_string(++counter);
    slot_ = remember(temporary_);
    bindFile(file_, temporary_);
    openWrite(file_);
    if (pendingFailure() != 0) {
        // The message names the file the user asked for, not the temporary one.
        forget(slot_);
        slot_ = -1;
        int failed = pendingFailure();
        std::string what = pendingFailureWhat();
        std::string::size_type at = what.find(temporary_);
        if (at != std::string::npos) what.replace(at, temporary_.size(), path_);
        clearPendingFailure();
        setFailure(failed, what);
        ioCheck();
    }
    // Messages name the file the user asked for.
    file_.name = path_;
}

OutputFile::~OutputFile() {
    if (committed_ || path_.empty()) return;
    if (file_.mode != TextFile::Mode::closed && pendingFailure() == 0) closeFile(file_);
    clearPendingFailure();
    ::unlink(temporary_.c_str());
    forget(slot_);
}

void OutputFile::close() {
    if (file_.mode == TextFile::Mode::closed) return;
    closeFile(file_);
    ioCheck();
}

void OutputFile::commit() {
    close();
    if (path_.empty()) {
        committed_ = true;
        return;
    }
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
        int e = errno;
        setFailure(e == EACCES || e == EPERM ? code(RunError::accessDenied) : e,
                   "renaming " + temporary_ + " to " + path_ + ": " + std::strerror(e));
        ioCheck();
    }
    forget(slot_);
    committed_ = true;
}

std::string OutputFile::closeForReading() {
    closeFile(file_);
    ioCheck();
    return temporary_;
}

void checkOutputsWritable(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs, bool force) {
    for (const std::string& out : outputs) {
        if (out.empty()) continue;
        for (const std::string& in : inputs)
            if (out == in || sameFileOnDisk(out, in))
                refuseRun("ldsub: the output " + out + " is the input " + in + "; choose another output name");
        struct stat st;
        if (::stat(out.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) refuseRun("ldsub: the output " + out + " is a directory");
            if (!force) refuseRun("ldsub: " + out + " exists; use --force to replace it");
        }
    }
}
