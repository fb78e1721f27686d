#include "textio/outputrun.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "textio/runerror.h"

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// FNV-1a, 64 bits: the same value in every build, so that every version of the program takes
// the same lock for a name.
uint64_t fnv1a(const std::string& text, uint64_t hash = 14695981039346656037ULL) {
    for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    return hash;
}

// The lock of `name`: a socket bound to an address in the abstract name space (no file), made
// of the device and inode of its directory and the hash of its last part.  The kernel releases
// it when the process ends, however it ends.  -1: taken by another run; -2: no lock can be
// made here (another kind of system); otherwise the socket that holds it.
int takeLock(const std::string& name) {
    const std::string::size_type slash = name.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return -2;
    char address[96];
    const int length =
        std::snprintf(address, sizeof address, "%cldsub-output-lock/%llx/%llx/%016llx", '\0',
                      static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                      static_cast<unsigned long long>(fnv1a(base)));
    sockaddr_un un{};
    un.sun_family = AF_UNIX;
    std::memcpy(un.sun_path, address, static_cast<std::size_t>(length));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -2;
    const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + static_cast<std::size_t>(length));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&un), size) == 0) return fd;
    const int e = errno;
    ::close(fd);
    return e == EADDRINUSE ? -1 : -2;
}

}  // namespace

OutputRun::OutputRun(const std::string& name, const std::vector<std::string>& outputs,
                     const std::vector<std::string>& inputs, bool force, std::vector<std::string> others)
    : force_(force), others_(std::move(others)) {
    if (!name.empty()) {
        lock_.fd = takeLock(name);
        if (lock_.fd == -1)
            refuseRun("ldsub: another run is writing " + name + "; wait for it to end, or choose another name");
    }
    checkOutputsWritable(outputs, inputs, force_);
    for (const std::string& other : others_) {
        const std::string kind = notOrdinaryFile(other);
        if (!kind.empty()) refuseRun("ldsub: " + other + " exists and is " + kind + "; not replaced");
        if (!force_ && exists(other))
            refuseRun("ldsub: " + other + " exists, from another run with this name; use --force to replace the run");
    }
    std::vector<std::string> all = outputs;
    all.insert(all.end(), others_.begin(), others_.end());
    if (lock_.fd >= 0) removeDeadRunsTemporaries(all);
}

OutputRun::~OutputRun() = default;

OutputRun::Lock::~Lock() {
    if (fd >= 0) ::close(fd);
}

void OutputRun::commit(std::initializer_list<OutputFile*> files) {
    std::vector<OutputFile*> list;
    for (OutputFile* f : files)
        if (f != nullptr) list.push_back(f);
    for (OutputFile* f : list) f->close();
    // What appeared under a name while the run computed.
    for (OutputFile* f : list) {
        if (f->path().empty()) continue;
        const std::string kind = notOrdinaryFile(f->path());
        if (!kind.empty()) refuseRun("ldsub: " + f->path() + " exists and is " + kind + "; not replaced");
        if (!force_ && exists(f->path()))
            refuseRun("ldsub: " + f->path() + " exists (it appeared while this run computed); nothing was written");
    }
    std::vector<OutputFile*> linked;
    auto failed = [&](OutputFile* f, int e) {
        // Without --force every name linked so far is new: taken back, so that nothing is left.
        if (!force_)
            for (OutputFile* done : linked) ::unlink(done->path().c_str());
        if (e == EEXIST)
            refuseRun("ldsub: " + f->path() + " exists (it appeared while this run computed); nothing was written");
        runtimeError(e == EACCES || e == EPERM ? code(RunError::accessDenied) : e,
                     "giving " + f->path() + " its name: " + std::strerror(e));
    };
    for (std::size_t k = 0; k + 1 < list.size(); ++k) {
        const int e = list[k]->link(force_);
        if (e != 0) failed(list[k], e);
        linked.push_back(list[k]);
    }
    // The outputs of an earlier run that this one does not write would describe another run.
    if (force_)
        for (const std::string& other : others_)
            if (exists(other) && notOrdinaryFile(other).empty() && ::unlink(other.c_str()) == 0)
                std::fprintf(stderr, "ldsub: removed %s, an output of an earlier run that this run does not write\n",
                             other.c_str());
    if (!list.empty()) {
        const int e = list.back()->link(force_);
        if (e != 0) failed(list.back(), e);
    }
}
