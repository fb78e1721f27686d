/*
 * Decides whether typed file names reach one and the same file, and ends the run through refuseRun
 * when writing an output would destroy the input, the scratch file or another output. Names are
 * compared by device and inode where both exist, and otherwise by the path at which each would be
 * created. Separately, the scratch file's kind is checked through checkOwnFile, and a lock on the
 * working directory keeps a second run away from it. The descriptor that holds the lock stays in
 * scratchLockFd until releaseScratchLock closes it.
 */
#include "driver/names.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "textio/runerror.h"

namespace {

// Works on the text of the path alone, so the path need not exist. Parts are stacked, a ".." pops
// the last one, and "." and empty parts are skipped: /a/./b//../c gives /a/c. A ".." at the root
// has nothing to pop and is dropped.
std::string normalisedPath(const std::string& name) {
    std::string path = name;
    if (path.empty() || path[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) != nullptr) path = std::string(cwd) + "/" + path;
    }
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

// A NUL byte in a typed name is shown as \0.
std::string quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\0')
            out += "\\0";
        else
            out.push_back(c);
    }
    return out + "\"";
}

// The lock lasts as long as this descriptor is open; -1 means that none is held.
int scratchLockFd = -1;

}  // namespace

// The file a name will reach when it is created: dangling symbolic links are followed to the name
// they point at, and the existing part of the path is resolved.
std::string creationTarget(const std::string& name) {
    std::string path = name;
    // The bound ends a ring of links, such as a to b to a, which would otherwise be followed
    // forever.
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        char target[PATH_MAX];
        // readlink writes no terminating NUL, so one byte of the buffer is kept for it.
        ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        if (n < 0) break;
        target[n] = '\0';
        std::string link(target);
        // A relative link counts from the directory that holds the link: out/x pointing to ../y
        // becomes out/../y, which normalisedPath then reduces.
        if (link.empty() || link[0] != '/') {
            std::string::size_type slash = path.rfind('/');
            link = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + link;
        }
        path = link;
    }
    std::string full = normalisedPath(path);
    char resolved[PATH_MAX];
    // realpath fails when the last part does not exist yet. The directory is then resolved alone
    // and the last part appended: /d/new, with /d a link to /data, gives /data/new.
    if (::realpath(full.c_str(), resolved) != nullptr) return resolved;
    std::string::size_type slash = full.rfind('/');
    std::string dir = slash == 0 ? "/" : full.substr(0, slash);
    if (::realpath(dir.c_str(), resolved) != nullptr)
        return std::string(resolved) + (std::string(resolved) == "/" ? "" : "/") + full.substr(slash + 1);
    return full;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    // stat follows links, so a symbolic link, its target and a second hard link all count as one
    // file.
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return creationTarget(a) == creationTarget(b);
}

void checkFileNames(const InteractiveRun& ws) {
    const RunOptions& o = ws.options;
    bool ldOutput = ws.ldOutput();
    struct Output {
        const char* role;
        const std::string* name;
    };
    // Only the outputs this run will write are listed, so a name left over for an unwanted report
    // cannot refuse the run.
    std::vector<Output> outputs;
    if (ldOutput) outputs.push_back({"LD output file", &ws.ldFileName});
    if (o.wantFreqTable) outputs.push_back({"allelic frequencies output file", &ws.freqFileName});
    if (o.wantOhta) outputs.push_back({"Ohta output file", &ws.ohtaFileName});

    auto clash = [](const std::string& a, const std::string& b) { return a == b || sameFile(a, b); };
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const std::string& name = *outputs[i].name;
        // An empty name stands for no named file, so two outputs without names do not clash.
        if (name.empty()) continue;
        if (clash(name, kTempName))
            refuseRun("ldsub: the " + std::string(outputs[i].role) + " " + quote(name) +
                      " is the scratch file \"tempo\"; choose another name");
        if (!ws.inputFileName.empty() && clash(name, ws.inputFileName))
            refuseRun("ldsub: the " + std::string(outputs[i].role) + " " + quote(name) + " is the input file " +
                      quote(ws.inputFileName) + "; writing it would destroy the input");
        // Comparing only with earlier outputs tests each pair once.
        for (std::size_t j = 0; j < i; ++j) {
            const std::string& other = *outputs[j].name;
            if (!other.empty() && clash(name, other))
                refuseRun("ldsub: the " + std::string(outputs[i].role) + " " + quote(name) +
                          " is the same file as the " + outputs[j].role + " " + quote(other) +
                          "; choose different names");
        }
    }
    // Without LD output the scratch file is not written, so an input called "tempo" is then
    // accepted.
    if (ldOutput && !ws.inputFileName.empty() && clash(ws.inputFileName, kTempName))
        refuseRun("ldsub: the input file " + quote(ws.inputFileName) +
                  " is the scratch file \"tempo\", which the LD analysis empties; rename the input file");

    // The system sees a name only up to its first NUL byte: the rest would be dropped silently.
    outputs.insert(outputs.begin(), Output{"input file", &ws.inputFileName});
    for (const Output& output : outputs)
        if (output.name->find('\0') != std::string::npos)
            refuseRun("ldsub: the " + std::string(output.role) + " name " + quote(*output.name) +
                      " holds a NUL byte, which no file name can hold; type the name without it");
}

void refuseScratchFile(OwnFile found) {
    const char* what = found == OwnFile::symbolicLink   ? "is a symbolic link"
                       : found == OwnFile::notPlainFile ? "is not a plain file"
                                                        : "is not a file of its own (it has other hard links)";
    refuseRun(std::string("ldsub: the scratch file \"") + kTempName + "\" " + what +
              "; remove it or run in another directory");
}

void checkScratchFile() {
    OwnFile found = checkOwnFile(kTempName);
    if (found != OwnFile::usable) refuseScratchFile(found);
}

void lockScratchFile() {
    int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A directory that cannot be opened for reading, or a file system without flock, leaves the
    // run unlocked rather than refused.
    if (fd < 0) return;
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting for the other run
    // to end.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        scratchLockFd = fd;
        return;
    }
    // Kept before close, which may change errno.
    int e = errno;
    ::close(fd);
    if (e != EWOULDBLOCK) return;
    char cwd[PATH_MAX];
    std::string where = ::getcwd(cwd, sizeof cwd) != nullptr ? "the directory " + quote(cwd) : "the working directory";
    refuseRun("ldsub: another run is using the scratch file \"" + std::string(kTempName) + "\" of " + where +
              "; wait for it to end or run in another directory");
}

void releaseScratchLock() {
    // Closing the descriptor drops the lock; the -1 set afterwards makes a second call do nothing.
    if (scratchLockFd >= 0) ::close(scratchLockFd);
    scratchLockFd = -1;
}
