#include "textio/outputfile.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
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

// The longest file name that every file system takes.
constexpr std::size_t kNameMax = 255;

// ".NAME.tmpPID-N" in the directory of `path`, N counting the temporaries of the process; NAME
// is cut from its end when the whole would pass both the final name's length and kNameMax.
std::string temporaryName(const std::string& path) {
    static int counter = 0;
    const std::string tag = ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    std::string base = baseOf(path);
    const std::size_t room = std::max(base.size(), kNameMax);
    if (1 + base.size() + tag.size() > room && room > 1 + tag.size()) base.resize(room - 1 - tag.size());
    return directoryOf(path) + "/." + base + tag;
}

// The process number of a temporary name ".NAME.tmpPID-N" made for the output of base name
// `outputBase` or for a file named after it; 0 for any other name.
long temporaryOwner(const std::string& entry, const std::string& outputBase) {
    if (entry.size() < 2 || entry[0] != '.') return 0;
    std::size_t tmp = entry.rfind(".tmp");
    if (tmp == std::string::npos || tmp < 1) return 0;
    const std::string name = entry.substr(1, tmp - 1);
    const std::string tag = entry.substr(tmp + 4);
    std::size_t dash = tag.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == tag.size()) return 0;
    if (tag.find_first_not_of("0123456789-") != std::string::npos || tag.find('-', dash + 1) != std::string::npos)
        return 0;
    // The output itself, a file named after it (its scratch file, NAME.pass1), or the output's
    // name cut to fit.
    const bool ours = name == outputBase || name.rfind(outputBase + ".", 0) == 0 ||
                      (entry.size() == kNameMax && outputBase.compare(0, name.size(), name) == 0);
    if (!ours || dash > 9) return 0;
    return std::stol(tag.substr(0, dash));
}

bool sameFileOnDisk(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

std::string notOrdinaryFile(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return "";
    if (S_ISLNK(st.st_mode)) return "a symbolic link";
    if (S_ISDIR(st.st_mode)) return "a directory";
    if (S_ISCHR(st.st_mode)) return "a character device";
    if (S_ISBLK(st.st_mode)) return "a block device";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    return "not an ordinary file";
}

void removeDeadRunsTemporaries(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        if (path.empty()) continue;
        const std::string dir = directoryOf(path), base = baseOf(path);
        DIR* d = ::opendir(dir.c_str());
        if (d == nullptr) continue;
        std::vector<std::string> dead;
        while (const dirent* e = ::readdir(d)) {
            const long owner = temporaryOwner(e->d_name, base);
            if (owner <= 0 || owner == ::getpid()) continue;
            if (::kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH) continue;
            dead.push_back(dir + "/" + e->d_name);
        }
        ::closedir(d);
        for (const std::string& name : dead) {
            struct stat st;
            if (::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(name.c_str());
        }
    }
}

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
        return;
    }
    // A file without a name, where the file system makes one and /proc can name it for the link.
    static const bool procNames = ::access("/proc/self/fd", X_OK) == 0;
    int fd = procNames ? ::open(directoryOf(path_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666) : -1;
    if (fd >= 0) {
        keep_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (keep_ < 0) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd >= 0) {
        bindFile(file_, path_);
        openWriteDescriptor(file_, fd);
        return;
    }
    // A name that cannot clash with another run's: the final name, a dot in front, the process
    // number and a counter.
    temporary_ = temporaryName(path_);
    slot_ = remember(temporary_);
    bindFile(file_, temporary_);
    try {
        openWrite(file_);
    } catch (const RunFailure& failure) {
        // The message names the file the user asked for, not the temporary one.
        forget(slot_);
        slot_ = -1;
        std::string what = failure.text();
        std::string::size_type at = what.find(temporary_);
        if (at != std::string::npos) what.replace(at, temporary_.size(), path_);
        runtimeError(failure.status(), what);
    }
    // Messages name the file the user asked for.
    file_.name = path_;
}

OutputFile::~OutputFile() {
    if (committed_ || path_.empty()) return;
    discardFile(file_);
    if (keep_ >= 0) ::close(keep_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    forget(slot_);
}

void OutputFile::close() {
    if (file_.mode == TextFile::Mode::closed) return;
    closeFile(file_);
}

int OutputFile::link(bool replace) {
    if (committed_) return 0;
    if (path_.empty()) {
        committed_ = true;
        return 0;
    }
    int e = 0;
    if (keep_ >= 0) {
        const std::string self = "/proc/self/fd/" + std::to_string(keep_);
        if (!replace) {
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) != 0) return errno;
        } else {
            // A name of its own first, then the rename, which replaces the final name at once.
            const std::string named = temporaryName(path_);
            const int slot = remember(named);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) != 0) {
                e = errno;
                forget(slot);
                return e;
            }
            if (::rename(named.c_str(), path_.c_str()) != 0) {
                e = errno;
                ::unlink(named.c_str());
                forget(slot);
                return e;
            }
            forget(slot);
        }
        ::close(keep_);
        keep_ = -1;
    } else if (replace) {
        if (::rename(temporary_.c_str(), path_.c_str()) != 0) return errno;
    } else if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) != 0) {
        e = errno;
        if (e != EINVAL && e != ENOSYS) return e;
        // A file system without the flag: a second link, which fails when the name is taken.
        if (::link(temporary_.c_str(), path_.c_str()) != 0) return errno;
        ::unlink(temporary_.c_str());
    }
    forget(slot_);
    committed_ = true;
    return 0;
}

void OutputFile::commit() {
    close();
    const int e = link(true);
    if (e != 0)
        runtimeError(e == EACCES || e == EPERM ? code(RunError::accessDenied) : e,
                     "giving " + path_ + " its name: " + std::strerror(e));
}

std::string OutputFile::closeForReading() {
    closeFile(file_);
    return keep_ >= 0 ? "/proc/self/fd/" + std::to_string(keep_) : temporary_;
}

void checkOutputsWritable(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs, bool force) {
    for (const std::string& out : outputs) {
        if (out.empty()) continue;
        for (const std::string& in : inputs)
            if (out == in || sameFileOnDisk(out, in))
                refuseRun("ldsub: the output " + out + " is the input " + in + "; choose another output name");
        const std::string kind = notOrdinaryFile(out);
        if (kind == "a directory") refuseRun("ldsub: the output " + out + " is a directory");
        if (!kind.empty()) refuseRun("ldsub: " + out + " exists and is " + kind + "; not replaced");
        struct stat st;
        if (!force && ::lstat(out.c_str(), &st) == 0) refuseRun("ldsub: " + out + " exists; use --force to replace it");
    }
}
